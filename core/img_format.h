#pragma once
// The disk formats this tool knows, one row each, with every geometry fact
// the code needs of a format. Nothing else of the tool is used here, so the
// disk model can read the table too.
#include <string>
#include <vector>

// One disk format. size = tracks * 4096 * (sides + 1).
struct img_format {
  // Every format's tracks hold 16 sectors of 256 bytes; a system area is
  // the first four tracks of each side.
  static constexpr long track_bytes = 4096;
  static constexpr int system_area_tracks = 4;
  // A DSK or EDSK file: a disk information block, then one block per track,
  // a track information block of 256 bytes before the track's sectors.
  static constexpr long dsk_info_bytes = 256;
  static constexpr long dsk_track_block_bytes = 256 + track_bytes;

  std::string name;
  int size = 0;
  int tracks = 0;      // 4096-byte tracks of one side, system area included
  int system = 0;      // 1: the first four tracks are the system area
  int first_cat = 0;   // carried, never interpreted
  int second_cat = 0;  // carried, never interpreted
  int sides = 0;       // 0 single-sided, 1 double-sided

  int au_size = 0;        // allocation unit size in bytes
  int first_free_au = 0;  // the units the free-unit search offers, both
  int last_free_au = 0;   // included; below them lies the catalogue
  // DSK geometry: cylinders * heads = tracks * (sides + 1). With no format
  // chosen a DSK file says 0 cylinders, 1 head.
  int dsk_cylinders = 0;
  int dsk_heads = 1;

  // Tracks of one side after the system area.
  int volume_tracks() const { return tracks - system_area_tracks * system; }
  // Tracks of the system area in an image file: four of each side, the
  // sides alternating track by track like the volume's.
  int system_tracks() const { return system_area_tracks * system * (sides + 1); }
  // Where side 0's volume begins in an IMG or RAW file.
  long img_volume_start() const { return track_bytes * system_tracks(); }
  // The size of the DSK or EDSK file of this format.
  long dsk_size() const { return dsk_info_bytes + dsk_track_block_bytes * dsk_cylinders * dsk_heads; }
};

// The rows in lookup order: every lookup takes the first row that matches.
const std::vector<img_format>& disk_formats();

// The first row of this name (compared byte for byte) or image size; null
// when there is none.
const img_format* format_named(const std::string& name);
const img_format* format_of_size(long size);
