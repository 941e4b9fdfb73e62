/*
 * Decodes and encodes the header field by field: type 0 has a third word and puts the start before
 * the length, while other types put the length first.
 */
#include "core/tos_header.h"

#include "core/le16.h"

tos_header read_tos_header(const unsigned char* p) {
  tos_header h;
  h.type = p[0];
  if (h.type == 0) {
    h.start = le16(p + 1);
    h.len = le16(p + 3);
    h.bass = le16(p + 5);
  } else {
    h.len = le16(p + 1);
    h.start = le16(p + 3);
  }
  return h;
}

void write_tos_header(unsigned char* p, const tos_header& h) {
  p[0] = static_cast<unsigned char>(h.type);
  if (h.type == 0) {
    put_le16(p + 1, h.start);
    put_le16(p + 3, h.len);
    put_le16(p + 5, h.bass);
  } else {
    put_le16(p + 1, h.len);
    put_le16(p + 3, h.start);
  }
}
