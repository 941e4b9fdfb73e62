#pragma once
// Builders for test inputs, written from the documented file layouts rather
// than from the tool's own code.
#include <string>
#include <vector>

// One 32-byte catalogue record.
std::string record(int parent, const std::string& name, const std::string& ext, int part, int tail,
                   int records, const std::vector<int>& units);
// The volume header of a disk named name.
std::string volume_header(const std::string& name);

// Little helpers for byte strings.
std::string bytes(std::initializer_list<int> b);
std::string le16(int v);

struct fixture_format {
  std::string name;
  int tracks;  // per side, system area included
  int system;  // 1: four system tracks
  int sides;   // 0 or 1
  int au;      // allocation unit size
  int volume_tracks() const { return tracks - 4 * system; }
  int size() const { return tracks * 4096 * (sides + 1); }
};
const fixture_format& fixture_format_named(const std::string& name);

// A disk in logical sector order, side by side, plus its system area.
struct fixture_disk {
  fixture_format fmt;
  std::string system;            // 16384 bytes
  std::vector<std::string> side;  // volume bytes of each side

  // A formatted disk: all 0xE5, the volume header on every side, the
  // built-in system area when the format has one.
  explicit fixture_disk(const std::string& format, const std::string& disk_name = "ANEWDISK");

  void set_record(int index, const std::string& rec, int s = 0);
  void put(long offset, const std::string& data, int s = 0);
  void put_unit(int unit, const std::string& data, int s = 0);

  std::string img() const;  // interleaved sectors
  std::string raw() const;  // linear sectors
};

// Interleave: position k of a track holds logical sector (7 * k) % 16.
inline int skew(int k) { return (7 * k) % 16; }

// A DSK or EDSK file of the disk, written from the published container
// layout: 256-byte disk information block, then one 4352-byte block per
// track (256-byte track information block and 16 sectors in interleaved
// order), sides alternating track by track. cyls/heads override the
// geometry in the header (-1: the format's own, 80 x 2 for tos620).
std::string dsk_file(const fixture_disk& d, bool edsk = false, int cyls = -1, int heads = -1);
// The same blocks, from an arbitrary sequence of 4096-byte tracks.
std::string dsk_from_tracks(const std::string& tracks, bool edsk, int cyls, int heads);
