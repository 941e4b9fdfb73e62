#include "support/fixtures.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/command.h"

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
  for (std::size_t i = 0; i < units.size() && i < 16; ++i) r[16 + i] = static_cast<char>(units[i]);
  return r;
}

std::string volume_header(const std::string& name) { return record(0xFF, name, "DIR", 0, 0, 0, {}); }

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

std::string le16(int v) { return bytes({v & 0xFF, (v >> 8) & 0xFF}); }

const fixture_format& fixture_format_named(const std::string& name) {
  static const std::vector<fixture_format> all = {
      {"tos140", 40, 1, 0, 1024}, {"tos140ds", 40, 1, 1, 1024}, {"tos620", 160, 1, 0, 4096},
      {"tos4", 42, 0, 0, 1024},   {"tos4ds", 42, 0, 1, 1024},
  };
  for (const auto& f : all)
    if (f.name == name) return f;
  throw std::invalid_argument("unknown fixture format " + name);
}

fixture_disk::fixture_disk(const std::string& format, const std::string& disk_name)
    : fmt(fixture_format_named(format)) {
  system = fmt.system ? std::string(reinterpret_cast<const char*>(command::tos2a), 16384)
                      : std::string(16384, '\0');
  for (int s = 0; s <= fmt.sides; ++s) {
    side.emplace_back(static_cast<std::size_t>(fmt.volume_tracks()) * 4096, '\xE5');
    set_record(0, volume_header(disk_name), s);
  }
}

void fixture_disk::set_record(int index, const std::string& rec, int s) {
  side.at(s).replace(static_cast<std::size_t>(index) * 32, 32, rec);
}

void fixture_disk::put(long offset, const std::string& data, int s) {
  side.at(s).replace(static_cast<std::size_t>(offset), data.size(), data);
}

void fixture_disk::put_unit(int unit, const std::string& data, int s) {
  put(static_cast<long>(unit) * fmt.au, data, s);
}

namespace {
std::string track_of(const std::string& vol, int t, bool interleave) {
  std::string out;
  for (int k = 0; k < 16; ++k) {
    int logical = interleave ? skew(k) : k;
    out += vol.substr(static_cast<std::size_t>(t) * 4096 + logical * 256, 256);
  }
  return out;
}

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

std::string file_record(int parent, const std::string& name, const std::string& ext, long size,
                        const std::vector<int>& units, bool hidden, bool readonly, int part) {
  const long records = 2 * ((size + 255) / 256);
  std::string r = record(parent, name, ext, part, static_cast<int>(size % 256), static_cast<int>(records), units);
  if (hidden) r[10] = static_cast<char>(r[10] | 0x80);
  if (readonly) r[9] = static_cast<char>(r[9] | 0x80);
  return r;
}

std::string folder_record(int parent, const std::string& name, int id, bool hidden, bool readonly) {
  std::string r = record(0x80 | parent, name, "DIR", 0, 0, 0, {id});
  if (hidden) r[10] = static_cast<char>(r[10] | 0x80);
  if (readonly) r[9] = static_cast<char>(r[9] | 0x80);
  return r;
}

void load_into_image(const fixture_disk& d) {
  reset_shared_state();
  command::image.init();
  command::image.set_au(d.fmt.au);
  for (std::size_t s = 0; s < d.side.size(); ++s)
    std::copy(d.side[s].begin(), d.side[s].end(), command::image.image + s * tos_image::side_bytes);
  for (const img_format& f : command::format_list)
    if (f.name == d.fmt.name) command::current_format = f;
}

scoped_temp_cwd::scoped_temp_cwd() {
  old_ = std::filesystem::current_path().string();
  std::string tmpl = (std::filesystem::temp_directory_path() / "kelpix-cwd-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  std::filesystem::current_path(dir_);
}

scoped_temp_cwd::~scoped_temp_cwd() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
  std::filesystem::remove_all(dir_, ec);
}

void write_host(const std::string& name, const std::string& data) {
  std::ofstream(name, std::ios::binary) << data;
}

std::string read_host(const std::string& name) {
  if (!host_exists(name)) return "<missing>";
  std::ifstream in(name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool host_exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

std::string dsk_from_tracks(const std::string& tracks, bool edsk, int cyls, int heads) {
  const int blocks = static_cast<int>(tracks.size() / 4096);
  std::string dib(256, '\0');
  dib.replace(0, 34, edsk ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n");
  dib.replace(0x22, 11, "KELPIX v0.1");
  dib[0x30] = static_cast<char>(cyls);
  dib[0x31] = static_cast<char>(heads);
  if (edsk) {
    for (int i = 0; i < cyls * heads && i < 204; ++i) dib[0x34 + i] = 0x11;
  } else {
    dib.replace(0x32, 2, le16(0x1100));
  }
  std::string out = dib;
  const int per_cyl = heads > 1 ? 2 : 1;
  for (int b = 0; b < blocks; ++b) {
    std::string tib(256, '\0');
    tib.replace(0, 12, "Track-Info\r\n");
    tib[0x10] = static_cast<char>(b / per_cyl);
    tib[0x11] = static_cast<char>(b % per_cyl);
    tib.replace(0x12, 6, bytes({0x01, 0x02, 1, 16, 0x2A, 0xE5}));
    for (int k = 0; k < 16; ++k)
      tib.replace(0x18 + 8 * k, 8, bytes({b / per_cyl, 0, k, 1, 0, 0}) + le16(256));
    out += tib + tracks.substr(static_cast<std::size_t>(b) * 4096, 4096);
  }
  return out;
}

std::string dsk_file(const fixture_disk& d, bool edsk, int cyls, int heads) {
  if (cyls < 0) {
    cyls = d.fmt.tracks;
    heads = d.fmt.sides + 1;
    if (d.fmt.tracks > 80) {
      cyls = d.fmt.tracks / 2;
      heads = 2;
    }
  }
  return dsk_from_tracks(d.img(), edsk, cyls, heads);
}
