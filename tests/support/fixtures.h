#pragma once
// Builders for test inputs, written from the documented file layouts rather
// than from the tool's own code.
#include <string>
#include <vector>

#include "support/shared_state.h"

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

// A file record of the given byte size, with records and tail worked out as
// the disk stores them (tail = bytes used in the last 256-byte sector).
std::string file_record(int parent, const std::string& name, const std::string& ext, long size,
                        const std::vector<int>& units, bool hidden = false, bool readonly = false,
                        int part = 0);
// A folder record: parent folder, name, directory ID.
std::string folder_record(int parent, const std::string& name, int id, bool hidden = false,
                          bool readonly = false);

// Resets the shared state and puts the disk into command::image as a reader
// would: its volumes side by side, its unit size, its format row.
void load_into_image(const fixture_disk& d);

// A fresh temporary folder that is the current folder for the object's
// lifetime; the previous folder is restored and the temporary one removed.
class scoped_temp_cwd {
 public:
  scoped_temp_cwd();
  ~scoped_temp_cwd();
  scoped_temp_cwd(const scoped_temp_cwd&) = delete;
  scoped_temp_cwd& operator=(const scoped_temp_cwd&) = delete;
  const std::string& path() const { return dir_; }

 private:
  std::string old_, dir_;
};

// Host file helpers relative to the current folder.
void write_host(const std::string& name, const std::string& data);
std::string read_host(const std::string& name);  // "<missing>" when absent
bool host_exists(const std::string& name);

// A DSK or EDSK file of the disk, written from the published container
// layout: 256-byte disk information block, then one 4352-byte block per
// track (256-byte track information block and 16 sectors in interleaved
// order), sides alternating track by track. cyls/heads override the
// geometry in the header (-1: the format's own, 80 x 2 for tos620).
std::string dsk_file(const fixture_disk& d, bool edsk = false, int cyls = -1, int heads = -1);
// The same blocks, from an arbitrary sequence of 4096-byte tracks.
std::string dsk_from_tracks(const std::string& tracks, bool edsk, int cyls, int heads);
