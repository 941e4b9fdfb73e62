#pragma once
// Byte strings for building test inputs. Header-only.
#include <cstddef>
#include <initializer_list>
#include <string>

inline std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

inline std::string le16(int v) { return bytes({v & 0xFF, (v >> 8) & 0xFF}); }

inline void put8(std::string& s, std::size_t at, int v) { s[at] = static_cast<char>(v & 0xFF); }
inline void put16(std::string& s, std::size_t at, int v) {
  put8(s, at, v);
  put8(s, at + 1, v >> 8);
}

// n bytes counting up from first in a cycle of 23, so that a piece in the
// wrong place or of the wrong length shows.
inline std::string filler(std::size_t n, char first = 'A') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(first + i % 23));
  return s;
}

// n bytes that differ in every sector and at every offset, so that a sector
// or a block in the wrong place shows.
inline std::string noise(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}
