/*
 * Builds disk contents byte by byte for tests and moves them in and out of the tool's shared
 * image. record lays out one 32-byte catalogue entry, and file_record and folder_record work out
 * its fields and set attribute bits on top of it. A fixture_disk keeps each side's volume in
 * logical sector order, plus a 16384-byte system area. img and raw flatten it track by track with
 * the sides alternating, with or without the skew, and dsk_file wraps the img form.
 * load_into_image copies a fixture into command::image and command::tos2ext, and the accessors
 * read that buffer back.
 */
#include "support/fixtures.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

// Bytes: 0 parent, 1-8 name blank-padded and cut to 8, 9-11 extension padded to 3, 12 part, 13
// tail, 14-15 records high byte first, 16-31 up to 16 units, the rest zero. Only the low 8 bits of
// parent, part, tail and each unit survive the casts; records 300 gives bytes 1 and 44.
std::string record(int parent, const std::string& name, const std::string& ext, int part, int tail,
                   int records, const std::vector<int>& units) {
  std::string r(32, '\0');
  r[0] = static_cast<char>(parent);
  std::string n = (name + "        ").substr(0, 8);
  std::string e = (ext + "   ").substr(0, 3);
  r.replace(1, 8, n);
  r.replace(9, 3, e);
  r[12] = static_cast<char>(part);
  r[13] = static_cast<char>(tail);
  r[14] = static_cast<char>(records >> 8);
  r[15] = static_cast<char>(records & 0xFF);
  // Units past the sixteenth are dropped; unused slots stay zero, which is where the allocation
  // test stops reading units.
  for (std::size_t i = 0; i < units.size() && i < 16; ++i) r[16 + i] = static_cast<char>(units[i]);
  return r;
}

std::string volume_header(const std::string& name) { return record(0xFF, name, "DIR", 0, 0, 0, {}); }

const img_format& fixture_format_named(const std::string& name) {
  const img_format* f = format_named(name);
  if (!f) throw std::invalid_argument("unknown fixture format " + name);
  return *f;
}

// With fmt.system the system area is the first 16384 bytes of command::tos2a, else zeros.
fixture_disk::fixture_disk(const std::string& format, const std::string& disk_name)
    : fmt(fixture_format_named(format)) {
  system = fmt.system ? std::string(reinterpret_cast<const char*>(command::tos2a), 16384)
                      : std::string(16384, '\0');
  // fmt.sides counts the sides beyond the first, so <= gives one volume for a single-sided format
  // and two for a double-sided one; dump uses sides + 1 the same way. Each volume is
  // volume_tracks() tracks of 4096 bytes.
  for (int s = 0; s <= fmt.sides; ++s) {
    side.emplace_back(static_cast<std::size_t>(fmt.volume_tracks()) * 4096, '\xE5');
    set_record(0, volume_header(disk_name), s);
  }
}

// at() throws for a missing side; replace puts all of rec in place of 32 bytes, so rec must be
// exactly 32 bytes or the side changes length.
void fixture_disk::set_record(int index, const std::string& rec, int s) {
  side.at(s).replace(static_cast<std::size_t>(index) * 32, 32, rec);
}

// An offset past the end throws; data running past the end lengthens the side.
void fixture_disk::put(long offset, const std::string& data, int s) {
  side.at(s).replace(static_cast<std::size_t>(offset), data.size(), data);
}

// Unit u starts u * au_size bytes into the side: with 1024-byte units, unit 4 starts at 4096.
void fixture_disk::put_unit(int unit, const std::string& data, int s) {
  put(static_cast<long>(unit) * fmt.au_size, data, s);
}

// The pattern (i / 256) * 7 + i % 251 + s * 13, cut to a byte, shifts per sector, varies within
// one and differs between sides: byte 256 of side 0 is 7 + 5 = 12. The loop starts at 32 so record
// 0 keeps the volume header; record 1 then overwrites pattern bytes 32 to 63.
fixture_disk busy_disk(const std::string& format) {
  fixture_disk d(format, "BUSYDISK");
  for (int s = 0; s < static_cast<int>(d.side.size()); ++s)
    for (std::size_t i = 32; i < d.side[s].size(); ++i)
      d.side[s][i] = static_cast<char>((i / 256) * 7 + i % 251 + s * 13);
  d.set_record(1, record(0, "HELLO", "BAS", 0, 10, 2, {4}));
  if (d.fmt.system) {
    d.system[100] = 'X';
    d.system[16383] = 'Y';
  }
  return d;
}

namespace {
// Track t is the 4096 bytes from t * 4096 of the volume; with interleave, position k takes logical
// sector skew(k), so position 1 holds sector 7, bytes 1792-2047 of the track.
std::string track_of(const std::string& vol, int t, bool interleave) {
  std::string out;
  for (int k = 0; k < 16; ++k) {
    int logical = interleave ? skew(k) : k;
    out += vol.substr(static_cast<std::size_t>(t) * 4096 + logical * 256, 256);
  }
  return out;
}

// With a system area, each of its four 4096-byte tracks is written once per side, unskewed, before
// the volume tracks; then each volume track follows for side 0, then side 1.
std::string dump(const fixture_disk& d, bool interleave) {
  std::string out;
  int sides = d.fmt.sides + 1;
  if (d.fmt.system)
    for (int j = 0; j < 4; ++j)
      for (int s = 0; s < sides; ++s) out += d.system.substr(j * 4096, 4096);
  for (int t = 0; t < d.fmt.volume_tracks(); ++t)
    for (int s = 0; s < sides; ++s) out += track_of(d.side[s], t, interleave);
  return out;
}
}  // namespace

std::string fixture_disk::img() const { return dump(*this, true); }
std::string fixture_disk::raw() const { return dump(*this, false); }

// records counts 128-byte records, two per started 256-byte sector: 300 bytes is two sectors, so
// records 4 and tail 44; 256 bytes gives records 2 and tail 0.
std::string file_record(int parent, const std::string& name, const std::string& ext, long size,
                        const std::vector<int>& units, bool hidden, bool readonly, int part) {
  const long records = 2 * ((size + 255) / 256);
  std::string r = record(parent, name, ext, part, static_cast<int>(size % 256), static_cast<int>(records), units);
  // Hidden sets the top bit of extension byte 10, read-only that of byte 9.
  if (hidden) r[10] = static_cast<char>(r[10] | 0x80);
  if (readonly) r[9] = static_cast<char>(r[9] | 0x80);
  return r;
}

// The parent byte carries the 0x80 folder flag and the ID goes in the first unit slot.
std::string folder_record(int parent, const std::string& name, int id, bool hidden, bool readonly) {
  std::string r = record(0x80 | parent, name, "DIR", 0, 0, 0, {id});
  if (hidden) r[10] = static_cast<char>(r[10] | 0x80);
  if (readonly) r[9] = static_cast<char>(r[9] | 0x80);
  return r;
}

// A negative cyls takes cylinders and heads from the format, replacing any heads given; otherwise
// both pass through as given.
std::string dsk_file(const fixture_disk& d, bool edsk, int cyls, int heads) {
  if (cyls < 0) {
    cyls = d.fmt.dsk_cylinders;
    heads = d.fmt.dsk_heads;
  }
  return dsk_from_tracks(d.img(), edsk, cyls, heads);
}

// ---------------------------------------------------------------------------

void load_into_image(const fixture_disk& d) {
  // Side s lands at s * tos_image::side_bytes in the image buffer, so a fixture side must not be
  // longer than side_bytes; the system copy fills 16384 bytes of command::tos2ext.
  command::reset_run_state();
  command::image.init();
  command::image.set_au(d.fmt.au_size);
  for (std::size_t s = 0; s < d.side.size(); ++s)
    std::copy(d.side[s].begin(), d.side[s].end(), command::image.image + s * tos_image::side_bytes);
  std::copy(d.system.begin(), d.system.end(), command::tos2ext);
  command::current_format = d.fmt;
}

// Uses the default disk name, so record 0 is the ANEWDISK volume header that the catalogue tests
// compare against.
void load_into_image(const std::string& format) { load_into_image(fixture_disk(format)); }

std::string side_bytes(int s) {
  return std::string(reinterpret_cast<const char*>(command::image.image) + s * tos_image::side_bytes,
                     tos_image::side_bytes);
}

std::string system_area() { return std::string(reinterpret_cast<const char*>(command::tos2ext), 16384); }

// Record i starts 32 * i bytes into d.img, the current side's bytes.
std::string record_at(int i, const tos_image& d) { return std::string(reinterpret_cast<const char*>(d.img) + 32 * i, 32); }

// Copies exactly 32 bytes, so rec must hold at least that many.
void put_record(int i, const std::string& rec) { std::memcpy(command::image.img + 32 * i, rec.data(), 32); }

std::string catalogue_bytes() { return std::string(reinterpret_cast<const char*>(command::image.img), 4096); }

// ---------------------------------------------------------------------------

void write_host(const std::string& name, const std::string& data) {
  std::ofstream(name, std::ios::binary) << data;
}

// The marker tells an absent file from an empty one, which slurp alone cannot do.
std::string read_host(const std::string& name) { return host_exists(name) ? slurp(name) : "<missing>"; }

// symlink_status does not follow links, so a dangling link counts as present; with the error_code
// form a failed lookup yields false instead of throwing.
bool host_exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}
