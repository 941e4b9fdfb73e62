#pragma once
// The TOS header at the start of a file's data. Type 0 (a BASIC program):
// 7 bytes, the type, the start (autostart line), the length and the program
// length without its variables. Any other type: 5 bytes, the type, the
// length and the start (load address). Words are 16-bit little-endian.
// Whether a file's first bytes are a header is for each reader to decide.
#include <cstddef>

struct tos_header {
  unsigned type = 0;
  unsigned len = 0;    // bytes of data that follow the header
  unsigned start = 0;  // autostart line or load address
  unsigned bass = 0;   // type 0 only: program length without its variables

  std::size_t header_bytes() const { return type == 0 ? 7 : 5; }
  // The header and the length it gives make exactly size bytes.
  bool fills(long size) const { return static_cast<long>(header_bytes() + len) == size; }
};

// Decodes the bytes at p as a header; p holds at least its header_bytes().
tos_header read_tos_header(const unsigned char* p);
// Writes the header_bytes() bytes of h at p.
void write_tos_header(unsigned char* p, const tos_header& h);
