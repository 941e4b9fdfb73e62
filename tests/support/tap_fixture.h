#pragma once
// Tape blocks built from the published TAP layout: a little-endian length
// word, then flag, payload and an XOR checksum. Header-only.
#include <string>
#include <vector>

#include "support/bytes.h"

namespace tap {

using ::le16;

inline unsigned char xor_of(const std::string& s) {
  unsigned char x = 0;
  for (char c : s) x ^= static_cast<unsigned char>(c);
  return x;
}

// Length word + body, the body taken as it is (for damaged blocks).
inline std::string raw_block(const std::string& body) {
  return le16(static_cast<int>(body.size())) + body;
}

// A sound block: flag, payload and the checksum that makes the XOR zero.
inline std::string block(int flag, const std::string& payload) {
  std::string body = std::string(1, static_cast<char>(flag)) + payload;
  body.push_back(static_cast<char>(xor_of(body)));
  return raw_block(body);
}

// The 17-byte ZX header: type, ten name bytes (blank padded), len, p1, p2.
inline std::string header_payload(int type, const std::string& name, int len, int p1, int p2) {
  std::string n = (name + std::string(10, ' ')).substr(0, 10);
  return std::string(1, static_cast<char>(type)) + n + le16(len) + le16(p1) + le16(p2);
}

inline std::string header(int type, const std::string& name, int len, int p1, int p2) {
  return block(0x00, header_payload(type, name, len, p1, p2));
}

inline std::string data(const std::string& payload) { return block(0xFF, payload); }

// Payload bytes 0, 1, 2, ... (mod 256) with a seed, so files differ.
inline std::string pattern(std::size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
  return s;
}

struct parsed_block {
  int flag = -1;         // -1 for an empty block
  std::string payload;   // between flag and checksum
  bool checksum_ok = false;
};

// Splits a tape into blocks; ok is false when the chain does not end at the
// end of the tape.
inline std::vector<parsed_block> parse(const std::string& t, bool* ok = nullptr) {
  std::vector<parsed_block> out;
  std::size_t pos = 0;
  bool good = true;
  while (pos < t.size()) {
    if (pos + 2 > t.size()) {
      good = false;
      break;
    }
    std::size_t n = static_cast<unsigned char>(t[pos]) + 256u * static_cast<unsigned char>(t[pos + 1]);
    if (pos + 2 + n > t.size()) {
      good = false;
      break;
    }
    parsed_block b;
    std::string body = t.substr(pos + 2, n);
    if (n > 0) {
      b.flag = static_cast<unsigned char>(body[0]);
      if (n >= 2) b.payload = body.substr(1, n - 2);
      b.checksum_ok = xor_of(body) == 0;
    }
    out.push_back(b);
    pos += 2 + n;
  }
  if (ok) *ok = good;
  return out;
}

}  // namespace tap
