#pragma once
// DSK and EDSK files built byte by byte from the published container layout:
// a 256-byte disk information block, then per track a 256-byte track
// information block followed by the track's data. Header-only.
#include <algorithm>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace dskfx {

inline const std::string dsk_sig = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
inline const std::string edsk_sig = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
inline const std::string creator = "KELPIX v0.1";

using ::put16;
using ::put8;

// The disk information block. table: EDSK size table entries (block length / 256).
inline std::string disk_info(const std::string& sig, const std::string& creator, int tracks,
                             int sides, int track_size, const std::vector<int>& table = {}) {
  std::string b(256, '\0');
  b.replace(0, sig.size(), sig);
  b.replace(0x22, creator.size() < 14 ? creator.size() : 14, creator.substr(0, 14));
  put8(b, 0x30, tracks);
  put8(b, 0x31, sides);
  put16(b, 0x32, track_size);
  for (std::size_t i = 0; i < table.size() && i < 204; ++i) put8(b, 0x34 + i, table[i]);
  return b;
}

struct sector {
  int track = 0, side = 0, id = 0, size_code = 1, data_size = 256;
};

// A 256-byte track information block.
struct track_block {
  std::string sig = "Track-Info\r\n";
  int track = 0, side = 0, size_code = 1, count = 16, gap = 0x2A, filler = 0xE5;
  std::vector<sector> list;  // at most 29 are stored

  std::string info() const {
    std::string b(256, '\0');
    b.replace(0, sig.size(), sig);
    put8(b, 0x10, track);
    put8(b, 0x11, side);
    put8(b, 0x12, 1);
    put8(b, 0x13, 2);
    put8(b, 0x14, size_code);
    put8(b, 0x15, count);
    put8(b, 0x16, gap);
    put8(b, 0x17, filler);
    for (std::size_t k = 0; k < list.size() && k < 29; ++k) {
      const std::size_t o = 0x18 + 8 * k;
      put8(b, o, list[k].track);
      put8(b, o + 1, list[k].side);
      put8(b, o + 2, list[k].id);
      put8(b, o + 3, list[k].size_code);
      put16(b, o + 6, list[k].data_size);
    }
    return b;
  }
};

// The block that this tool writes for cylinder c, head h: 16 sectors of 256
// bytes numbered 0..15, head 0 in every sector entry.
inline track_block tos_block(int c, int h) {
  track_block t;
  t.track = c;
  t.side = h;
  for (int k = 0; k < 16; ++k) t.list.push_back({c, 0, k, 1, 256});
  return t;
}

}  // namespace dskfx

// A DSK or EDSK file as this tool writes it, around a sequence of 4096-byte
// tracks (sectors in the order they are to appear in the file): the header
// states cyls x heads, every block is 4352 bytes, and with more than one
// head the blocks alternate heads cylinder by cylinder.
inline std::string dsk_from_tracks(const std::string& tracks, bool edsk, int cyls, int heads) {
  using namespace dskfx;
  const std::vector<int> table(edsk ? static_cast<std::size_t>(std::clamp(cyls * heads, 0, 204)) : 0, 0x11);
  std::string out = disk_info(edsk ? edsk_sig : dsk_sig, creator, cyls, heads, edsk ? 0 : 0x1100, table);
  const int per_cyl = heads > 1 ? 2 : 1;
  const std::size_t blocks = tracks.size() / 4096;
  for (std::size_t b = 0; b < blocks; ++b)
    out += tos_block(static_cast<int>(b) / per_cyl, static_cast<int>(b) % per_cyl).info() +
           tracks.substr(b * 4096, 4096);
  return out;
}

namespace dskfx {
// A whole file as this tool writes it: C cylinders, H heads, every sector
// filled with the formatting byte.
inline std::string blank_file(bool edsk, int C, int H) {
  return dsk_from_tracks(std::string(static_cast<std::size_t>(C * H) * 4096, '\xE5'), edsk, C, H);
}
}  // namespace dskfx
