// IMG and RAW files: headerless dumps of a format's tracks, the sides
// alternating track by track, volume sectors interleaved (IMG) or in logical
// order (RAW).
#include <array>
#include <cstring>
#include <vector>

#include "containers/command_open.h"
#include "containers/command_saveas.h"
#include "containers/image_file.h"
#include "host/file.h"

int command_open::is_img(std::string name) {
  const img_format* row = format_of_size(fsize(name));
  if (!row) return 0;
  host_result<file_ptr> opened = open_host_file(name);
  if (!opened) {
    print_line("E : Canot open file " + name);
    return 0;
  }
  file_ptr f = std::move(*opened);
  // Disks whose system tracks were written by another system, not from our
  // built-in system area, are as much TOS disks as ours: the volume header
  // alone decides.
  std::array<unsigned char, 512> head{};
  if (!read_at(f.get(), row->img_volume_start(), head.data(), head.size())) return 0;
  if (head[0] == volume_mark) return 1;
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
  host_result<std::vector<unsigned char>> read = read_host_file(name, static_cast<std::size_t>(row->size));
  if (!read || read->size() != static_cast<std::size_t>(row->size)) {
    print_line("E : Canot open file " + name);
    return;
  }
  const std::vector<unsigned char> data = std::move(*read);
  const bool raw = name.ends_with("raw");

  start_disk(*row);

  fill_from_tracks(data, 0, 0, raw);
  print_line("o : Opened file " + name);
}

namespace {

void save_plain(const std::string& name, bool interleave) {
  std::vector<unsigned char> out;
  if (!image_tracks(name, interleave, out)) return;
  report_image_save(name, save_host_file(name, out.data(), out.size()));
}

}  // namespace

void command_saveas::save_img(std::string name) { save_plain(name, true); }
void command_saveas::save_raw(std::string name) { save_plain(name, false); }
bool command_saveas::img_bytes(std::string name, std::vector<unsigned char>& out) {
  return image_tracks(name, true, out);
}
