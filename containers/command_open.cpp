#include "containers/command_open.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "containers/dsk_format.h"
#include "core/host_file.h"

namespace {

// Reads exactly n bytes at offset; false on a short file or a read error.
bool read_at(std::FILE* f, long offset, unsigned char* buf, std::size_t n) {
  if (std::fseek(f, offset, SEEK_SET) != 0) return false;
  return std::fread(buf, 1, n, f) == n;
}

// The largest DSK file a TOS format gives: 160 track blocks.
constexpr std::size_t max_dsk_bytes = 256 + 160 * 4352;

// Fills the system area and the disk from the tracks of a file that begins at
// pos: the sides alternate track by track, gap bytes (a DSK track information
// block) stand before every track, and volume sectors are interleaved unless
// linear. What the file lacks at its end keeps the fill of a formatted disk.
// The first row of the format table whose image size is size.
const img_format* format_of_size(long size) {
  for (const img_format& f : command::format_list)
    if (f.size == size) return &f;
  return nullptr;
}

void fill_from_tracks(const std::vector<unsigned char>& data, std::size_t pos, std::size_t gap, bool linear) {
  const img_format& fmt = command::current_format;
  tos_image& image = command::image;
  auto take = [&](unsigned char* dst, std::size_t n) {
    if (pos < data.size()) std::memcpy(dst, data.data() + pos, std::min(n, data.size() - pos));
    pos += n;
  };
  if (fmt.system == 1)
    for (int j = 0; j < 4; ++j)
      for (int s = 0; s <= fmt.sides; ++s) {
        // For a double-sided file side 1's system tracks are the ones kept.
        pos += gap;
        take(command::tos2ext + j * 4096, 4096);
      }
  auto read_track = [&](int t) {
    pos += gap;
    for (int k = 0; k < 16; ++k) take(linear ? image.tos_sector(t, k) : image.tos_isector(t, k), 256);
  };
  const int volume_tracks = fmt.tracks - 4 * fmt.system;
  for (int t = 0; t < volume_tracks; ++t) {
    read_track(t);
    if (fmt.sides) {
      image.set_side(1);
      read_track(t);
      image.set_side(0);
    }
  }
}

}  // namespace

int command_open::min_params() { return 1; }
int command_open::max_params() { return 1; }

void command_open::exec(std::list<std::string> params) { exec(std::string(params.front())); }

void command_open::exec(std::string name) {
  if (is_dsk(name)) {
    open_dsk(name);
  } else if (is_img(name)) {
    open_img(name);
  } else if (is_tap(name)) {
    open_tap(name);
  } else {
    print_line("E : unknown file type : " + name);
  }
}

void command_open::help() {
  print_line(" -open <filename.[img|dsk|edsk]>");
  print_line("\tOpen an image.");
}

long command_open::fsize(std::string name) { return host_file_size(name); }

// ---------------------------------------------------------------------------
// IMG and RAW

int command_open::is_img(std::string name) {
  const long size = fsize(name);
  if (size != 163840 && size != 327680 && size != 655360 && size != 172032 && size != 344064) return 0;
  const long t = size / 4096;
  file_ptr f = open_host_file(name);
  if (!f) {
    print_line("E : Canot open file " + name);
    return 0;
  }
  // Disks whose system tracks were written by another system, not from our
  // built-in system area, are as much TOS disks as ours: the volume header
  // alone decides.
  long volume = 0;
  if (t != 42 && t != 84) volume = t == 80 ? 32768 : 16384;
  std::array<unsigned char, 512> head{};
  if (!read_at(f.get(), volume, head.data(), head.size())) return 0;
  if (head[0] == 0xFF) return 1;
  return std::memcmp(head.data() + 9, "DIR", 3) == 0 ? 1 : 0;
}

void command_open::open_img(std::string name) {
  const long size = fsize(name);
  if (size < 0) {
    // Gone since it was recognised.
    print_line("E : Canot open file " + name);
    return;
  }
  const img_format* row = format_of_size(size);
  if (!row) {
    print_line("E : cannot find valid format for file " + name);
    return;
  }
  // Read everything first: the disk changes only once the whole file is here.
  std::vector<unsigned char> data;
  if (!read_host_file(name, data, static_cast<std::size_t>(row->size)) ||
      data.size() != static_cast<std::size_t>(row->size)) {
    print_line("E : Canot open file " + name);
    return;
  }
  const bool raw = name.ends_with("raw");

  current_format = *row;
  image.init();
  if (current_format.tracks > 80) image.set_au(4096);

  fill_from_tracks(data, 0, 0, raw);
  print_line("o : Opened file " + name);
}

// ---------------------------------------------------------------------------
// DSK and EDSK

int command_open::is_dsk(std::string name) {
  const long size = fsize(name);
  if (size != 174336 && size != 348416 && size != 696576 && size != 183040 && size != 365824) return 0;
  file_ptr f = open_host_file(name);
  if (!f) {
    print_line("E : Canot open file " + name);
    return 0;
  }
  std::array<unsigned char, 512> head{};
  if (!read_at(f.get(), 0, head.data(), head.size())) return 0;
  f.reset();
  if (std::memcmp(head.data(), dsk_id, 34) != 0 && std::memcmp(head.data(), edsk_id, 34) != 0) return 0;
  if (head[0x115] != 16 || head[0x117] != 0xE5 || head[0x114] != 1) return 0;
  return 1;
}

void command_open::open_dsk(std::string name) {
  std::vector<unsigned char> data;
  if (!read_host_file(name, data, max_dsk_bytes) || data.size() < sizeof(d_header)) {
    print_line("E : Canot open file " + name);
    return;
  }
  d_header dib;
  std::memcpy(&dib, data.data(), sizeof dib);
  const long wanted = static_cast<long>(dib.tracks) * dib.sides * 4096;
  const img_format* row = format_of_size(wanted);
  if (!row) {
    print_line("E : cannot find valid format for file " + name);
    return;
  }

  current_format = *row;
  image.init();
  if (current_format.tracks > 80) image.set_au(4096);

  // Blocks are taken as stored, 4352 bytes each; surplus blocks are ignored.
  fill_from_tracks(data, sizeof(d_header), 256, false);
  print_line("o : Opened file " + name);
}
