/*
 * Writes single lines to standard output or error, flushing each one, and builds the text for
 * them: padding, decimal and hex numbers, runs of numbers, ASCII case and names fit for a
 * terminal. tamed walks a name by UTF-8 sequences and turns control bytes into '?' without
 * changing its length. shown applies tamed only when standard output is a terminal, and quoted
 * frames that result in guillemets.
 */
#include "core/console.h"

#include <unistd.h>

#include <cerrno>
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

std::string quoted(const std::string& name) { return "\xC2\xAB" + shown(name) + "\xC2\xBB"; }

namespace {
// The length of the valid UTF-8 sequence that starts at s[i] (shortest
// form, no surrogates, at most U+10FFFF); 0 when none does.
std::size_t utf8_length(const std::string& s, std::size_t i) {
  // Bytes past the end read as 0, which fails every bound below, so a cut-off sequence gives 0.
  auto at = [&](std::size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  const unsigned lead = at(0);
  std::size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    // Narrowed second-byte bounds reject overlong forms (E0, F0), surrogates (ED) and code points
    // above U+10FFFF (F4).
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (at(1) < lo || at(1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (at(k) < 0x80 || at(k) > 0xBF) return 0;
  return n;
}

bool control_byte(unsigned char c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }
}  // namespace

std::string tamed(const std::string& name) {
  std::string out = name;
  for (std::size_t i = 0; i < out.size();) {
    const std::size_t n = utf8_length(out, i);
    if (n == 0) {
      // A byte that starts no valid sequence is judged alone; a stray non-control byte such as
      // 0xE9 stays.
      if (control_byte(static_cast<unsigned char>(out[i]))) out[i] = '?';
      ++i;
      continue;
    }
    // C2 80 to C2 9F encodes a C1 control; both bytes become '?' so the length holds.
    if (n == 2 && static_cast<unsigned char>(out[i]) == 0xC2 && static_cast<unsigned char>(out[i + 1]) <= 0x9F)
      out.replace(i, 2, "??");
    i += n;
  }
  return out;
}

std::string shown(const std::string& name) {
  std::string t = tamed(name);
  if (t == name) return name;
  // Asked only for a name that changes, so most lines cost no system call;
  // and asked each time, so a caller that redirects stdout gets its answer.
  const int saved = errno;
  // isatty may set errno when the answer is no; restoring it keeps a caller's errno intact.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  errno = saved;
  return terminal ? t : name;
}

std::string dec(long long value, std::size_t width) { return pad_left(std::to_string(value), width); }

std::string hex(unsigned long long value, std::size_t width) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  // do-while gives "0" for value 0; 255 with width 4 gives "ff", padded to "00ff".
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
