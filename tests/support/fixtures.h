#pragma once
// Builders for test inputs, written from the documented file layouts rather
// than from the tool's own code (only the format rows are the tool's), and
// views of the disk in memory.
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "support/bytes.h"
#include "support/dsk_fixture.h"
#include "support/temp_dir.h"

// One 32-byte catalogue record.
std::string record(int parent, const std::string& name, const std::string& ext, int part, int tail,
                   int records, const std::vector<int>& units);
// The volume header of a disk named name.
std::string volume_header(const std::string& name);

// The tool's own row of the format table (test_formats.cpp pins its values);
// throws for a name that is no format.
const img_format& fixture_format_named(const std::string& name);

// A disk in logical sector order, side by side, plus its system area.
struct fixture_disk {
  img_format fmt;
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

// A disk with something in every part of it: a distinct byte pattern in
// every sector (so misplaced sectors show), a file record, and a system area
// that differs from the built-in one away from its signature bytes.
fixture_disk busy_disk(const std::string& format);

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

// A DSK or EDSK file of the disk (dsk_from_tracks around its IMG tracks).
// cyls/heads override the geometry in the header (-1: the format's own,
// 80 x 2 for tos620).
std::string dsk_file(const fixture_disk& d, bool edsk = false, int cyls = -1, int heads = -1);

// ---------------------------------------------------------------------------
// The disk in memory. Every test that needs one sets it up here.

// Resets the shared state and puts the disk into command::image as a reader
// would: its volumes side by side, its unit size, its system area, its
// format row; side 0 is current.
void load_into_image(const fixture_disk& d);
// The same for a freshly formatted disk of the format.
void load_into_image(const std::string& format);

std::string side_bytes(int s);  // all bytes of side s of the buffer
std::string system_area();      // command::tos2ext
// Record i of the current side (of d when given).
std::string record_at(int i, const tos_image& d = command::image);
void put_record(int i, const std::string& rec);  // on the current side
std::string catalogue_bytes();                    // the current side's 128 records

// The catalogue reader's lists, open to tests.
struct catalogue_probe : command_info {
  using command_info::dir_import;
  using command_info::dirs;
  using command_info::files;
  using command_info::root;
};

// ---------------------------------------------------------------------------
// Host file helpers relative to the current folder.
void write_host(const std::string& name, const std::string& data);
std::string read_host(const std::string& name);  // "<missing>" when absent
bool host_exists(const std::string& name);
