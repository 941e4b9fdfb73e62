#include "containers/command_open.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "containers/dsk_format.h"
#include "core/host_file.h"

namespace {

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Reads exactly n bytes at offset; false on a short file or a read error.
bool read_at(std::FILE* f, long offset, unsigned char* buf, std::size_t n) {
  if (std::fseek(f, offset, SEEK_SET) != 0) return false;
  return std::fread(buf, 1, n, f) == n;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The largest DSK file a TOS format gives: 160 track blocks.
constexpr std::size_t max_dsk_bytes = 256 + 160 * 4352;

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
  file_ptr f(std::fopen(name.c_str(), "rb"));
  if (!f) {
    print_line("E : Canot open file " + name);
    return 0;
  }
  long volume = 0;
  if (t != 42 && t != 84) {
    std::vector<unsigned char> first(4096);
    if (!read_at(f.get(), 0, first.data(), first.size())) return 0;
    for (int off : {5, 414, 3890, 1450})
      if (first[static_cast<std::size_t>(off)] != tos2a[off]) return 0;
    volume = t == 80 ? 32768 : 16384;
  }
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
  const img_format* row = nullptr;
  for (const img_format& f : format_list)
    if (f.size == size) {
      row = &f;
      break;
    }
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
  const bool raw = ends_with(name, "raw");

  current_format = *row;
  image.init();
  if (current_format.tracks > 80) image.set_au(4096);

  std::size_t pos = 0;
  auto take = [&](unsigned char* dst, std::size_t n) {
    std::memcpy(dst, data.data() + pos, n);
    pos += n;
  };
  if (current_format.system == 1)
    for (int j = 0; j < 4; ++j) {
      take(tos2ext + j * 4096, 4096);
      if (current_format.sides) take(tos2ext + j * 4096, 4096);
    }
  auto read_track = [&](int t) {
    for (int k = 0; k < 16; ++k) take(raw ? image.tos_sector(t, k) : image.tos_isector(t, k), 256);
  };
  const int volume_tracks = current_format.tracks - 4 * current_format.system;
  for (int t = 0; t < volume_tracks; ++t) {
    read_track(t);
    if (current_format.sides) {
      image.set_side(1);
      read_track(t);
      image.set_side(0);
    }
  }
  print_line("o : Opened file " + name);
}

// ---------------------------------------------------------------------------
// DSK and EDSK

int command_open::is_dsk(std::string name) {
  const long size = fsize(name);
  if (size != 174336 && size != 348416 && size != 696576 && size != 183040 && size != 365824) return 0;
  file_ptr f(std::fopen(name.c_str(), "rb"));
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
  const img_format* row = nullptr;
  for (const img_format& f : format_list)
    if (f.size == wanted) {
      row = &f;
      break;
    }
  if (!row) {
    print_line("E : cannot find valid format for file " + name);
    return;
  }

  current_format = *row;
  image.init();
  if (current_format.tracks > 80) image.set_au(4096);

  // Blocks are taken as stored, 4352 bytes each; what the file lacks keeps
  // the fill of a formatted disk, surplus blocks are ignored.
  std::size_t pos = sizeof(d_header);
  auto take = [&](unsigned char* dst, std::size_t n) {
    if (pos < data.size()) std::memcpy(dst, data.data() + pos, std::min(n, data.size() - pos));
    pos += n;
  };
  auto skip_info = [&]() { pos += 256; };
  if (current_format.system == 1)
    for (int j = 0; j < 4; ++j) {
      skip_info();
      take(tos2ext + j * 4096, 4096);
      if (current_format.sides) {
        skip_info();
        take(tos2ext + j * 4096, 4096);
      }
    }
  auto read_track = [&](int t) {
    skip_info();
    for (int k = 0; k < 16; ++k) take(image.tos_isector(t, k), 256);
  };
  const int volume_tracks = current_format.tracks - 4 * current_format.system;
  for (int t = 0; t < volume_tracks; ++t) {
    read_track(t);
    if (current_format.sides) {
      image.set_side(1);
      read_track(t);
      image.set_side(0);
    }
  }
  print_line("o : Opened file " + name);
}
