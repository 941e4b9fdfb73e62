/*
 * Shared steps of the image readers and writers. start_disk resets the disk state,
 * fill_from_tracks copies a file's bytes into the system area and the volume, and image_tracks
 * builds outgoing bytes in the same file order. They all work on command::current_format,
 * command::image and command::tos2ext, so start_disk must run before a fill.
 */
#include "containers/image_file.h"

#include <algorithm>
#include <cstring>

#include "core/command.h"

void start_disk(const img_format& row) {
  command::current_format = row;
  // disk_number lets -save tell which disk wrote a file, so a later disk never replaces an earlier
  // disk's save.
  ++command::disk_number;
  command::image.init();
  command::image.set_au(row.au_size);
}

bool read_at(std::FILE* f, long offset, void* buf, std::size_t n) {
  if (std::fseek(f, offset, SEEK_SET) != 0) return false;
  return std::fread(buf, 1, n, f) == n;
}

namespace {
constexpr int system_area_tracks = sizeof command::tos2ext / tos_image::track_bytes;
}  // namespace

void fill_from_tracks(const std::vector<unsigned char>& data, std::size_t pos, std::size_t gap, bool linear) {
  const img_format& fmt = command::current_format;
  tos_image& image = command::image;
  auto take = [&](unsigned char* dst, std::size_t n) {
    // A short file copies only what it has. pos still advances by n, so later tracks keep their
    // offsets and the formatted fill.
    if (pos < data.size()) std::memcpy(dst, data.data() + pos, std::min(n, data.size() - pos));
    pos += n;
  };
  constexpr int track = tos_image::track_bytes;
  if (fmt.system == 1)
    for (int j = 0; j < system_area_tracks; ++j)
      for (int s = 0; s <= fmt.sides; ++s) {
        // For a double-sided file side 1's system tracks are the ones kept.
        pos += gap;
        take(command::tos2ext + j * track, track);
      }
  auto read_track = [&](int t) {
    pos += gap;
    for (int k = 0; k < tos_image::track_sectors; ++k)
      take(linear ? image.tos_sector(t, k) : image.tos_isector(t, k), tos_image::sector_bytes);
  };
  // For each track number, side 0 is read first and then side 1; the image is switched back to
  // side 0 afterwards.
  for (int t = 0; t < fmt.volume_tracks(); ++t) {
    read_track(t);
    if (fmt.sides) {
      image.set_side(1);
      read_track(t);
      image.set_side(0);
    }
  }
}

namespace {

// Appends the first sectors of the current side's volume in file order;
// false, with nothing appended, when they would run past the end of the
// buffer.
bool append_volume(std::vector<unsigned char>& out, tos_image& image, int sectors, bool interleave) {
  // start is where the current side's volume begins in the buffer. The whole run of sectors must
  // end within buffer_bytes.
  const long start = image.img - image.image;
  if (sectors < 0 || start + static_cast<long>(sectors) * tos_image::sector_bytes > tos_image::buffer_bytes)
    return false;
  for (int n = 0; n < sectors; ++n) {
    const unsigned char* s = interleave ? image.tos_isector(n) : image.tos_sector(n);
    out.insert(out.end(), s, s + tos_image::sector_bytes);
  }
  return true;
}

}  // namespace

bool image_tracks(const std::string& name, bool interleave, std::vector<unsigned char>& out) {
  const img_format& fmt = command::current_format;
  if (fmt.sides != 0) {
    print_line("E : cannot write to double sided images. Yet.");
    return false;
  }
  out.clear();
  out.reserve(static_cast<std::size_t>(fmt.tracks) * tos_image::track_bytes);  // one allocation, no regrowth
  // assign puts the system area first in out; without a system area, out stays empty after clear.
  if (fmt.system == 1) out.assign(command::tos2ext, command::tos2ext + sizeof command::tos2ext);
  if (!append_volume(out, command::image, fmt.volume_tracks() * tos_image::track_sectors, interleave)) {
    print_line("E : cannot write file " + name);
    return false;
  }
  return true;
}

bool report_image_save(const std::string& name, const save_result& r, const std::string& cannot_create) {
  print_line(save_line(r, {name, "o : current image saved as " + name, cannot_create + name}));
  // has_new_bytes, not the printed line, decides the result; -save records the file only when it
  // is true.
  return r.has_new_bytes();
}
