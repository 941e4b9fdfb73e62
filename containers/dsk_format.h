#pragma once
// On-disk layouts of DSK and EDSK files. Every field is a byte or a byte
// array, so the structures have no padding and no byte-order dependence;
// 16-bit values are little-endian and read with le16/put_le16 (core/le16.h).
#include <cstddef>
#include <cstdint>

#include "core/img_format.h"
#include "core/le16.h"

// One entry of a track's sector list.
struct s_header {
  unsigned char track;        // C
  unsigned char side;         // H
  unsigned char sector_id;    // R
  unsigned char sector_size;  // N: 2^(N+7) bytes
  unsigned char status_1;
  unsigned char status_2;
  unsigned char data_size[2];
};
static_assert(sizeof(s_header) == 8);

// One track block: the 256-byte track information block and its data.
struct t_header {
  unsigned char ID[13];  // "Track-Info\r\n" and a zero byte
  unsigned char unused[3];
  unsigned char track;
  unsigned char side;
  unsigned char data_rate;       // 0 unknown, 1 single or double density, 2 high, 3 extended
  unsigned char recording_mode;  // 0 unknown, 1 FM, 2 MFM
  unsigned char sector_size;
  unsigned char no_of_sectors;
  unsigned char GAP_len;
  unsigned char filler;
  s_header sectors[29];
  unsigned char data[4096];
};
static_assert(sizeof(t_header) == img_format::dsk_track_block_bytes);
static_assert(offsetof(t_header, data_rate) == 0x12);
static_assert(offsetof(t_header, sectors) == 0x18);
static_assert(offsetof(t_header, data) == 0x100);

// The track information block before a track's sectors, and the entries of
// its sector list.
inline constexpr std::size_t track_info_bytes = offsetof(t_header, data);
inline constexpr unsigned track_list_entries = sizeof(t_header::sectors) / sizeof(s_header);

// The disk information block at the start of the file. The track blocks
// follow it in the file; they are not part of this structure.
struct d_header {
  unsigned char ID[34];
  unsigned char creator[14];
  unsigned char tracks;
  unsigned char sides;
  unsigned char track_size[2];  // DSK: length of every track block; EDSK: 0
  unsigned char size_table[204];  // EDSK: block length / edsk_size_unit per block
};
static_assert(sizeof(d_header) == img_format::dsk_info_bytes);
static_assert(offsetof(d_header, tracks) == 0x30);
static_assert(offsetof(d_header, size_table) == 0x34);

// The unit of an EDSK size table entry, in bytes.
inline constexpr std::size_t edsk_size_unit = 256;

inline constexpr char dsk_id[] = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
inline constexpr char edsk_id[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
inline constexpr char track_id[] = "Track-Info\r\n";
static_assert(sizeof(dsk_id) == 35 && sizeof(edsk_id) == 35 && sizeof(track_id) == 13);
