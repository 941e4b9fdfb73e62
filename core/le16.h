#pragma once
// 16-bit little-endian values inside byte buffers (DSK headers, tape blocks).
inline unsigned le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline void put_le16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
