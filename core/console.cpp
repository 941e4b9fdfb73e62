#include "core/console.h"

#include <cstdio>

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void print_err_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string pad_left(const std::string& s, std::size_t width, char fill) {
  if (s.size() >= width) return s;
  return std::string(width - s.size(), fill) + s;
}

std::string pad_right(const std::string& s, std::size_t width, char fill) {
  if (s.size() >= width) return s;
  return s + std::string(width - s.size(), fill);
}

std::string number_runs(const std::vector<int>& n, const std::function<std::string(int)>& show,
                        const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < n.size();) {
    std::size_t j = i;
    while (j + 1 < n.size() && n[j + 1] == n[j] + 1) ++j;
    if (i > 0) out += sep;
    out += show(n[i]);
    if (j > i) out += '-' + show(n[j]);
    i = j + 1;
  }
  return out;
}

std::string quoted(const std::string& name) { return "\xC2\xAB" + name + "\xC2\xBB"; }

std::string dec(long long value, std::size_t width) { return pad_left(std::to_string(value), width); }

std::string hex(unsigned long long value, std::size_t width) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return pad_left(s, width, '0');
}

void ascii_upcase(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void ascii_lowcase(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}
