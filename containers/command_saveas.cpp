#include "containers/command_saveas.h"

#include <cstring>
#include <vector>

#include "containers/dsk_format.h"
#include "core/host_file.h"

namespace {

// Writes the assembled file; false (after its "E : " line) when it failed.
bool write_out(const std::string& name, const std::vector<unsigned char>& data,
               const std::string& cannot_create) {
  const save_result r = save_host_file(name, data.data(), data.size());
  switch (r.status) {
    case save_status::ok:
      return true;
    case save_status::cannot_create:
      print_line(cannot_create + name);
      return false;
    case save_status::write_failed:
      print_line("E : cannot write file " + name + r.reason());
      return false;
  }
  return false;
}

}  // namespace

int command_saveas::min_params() { return 1; }
int command_saveas::max_params() { return 1; }

void command_saveas::exec(std::list<std::string> params) { exec(std::string(params.front())); }

void command_saveas::exec(std::string name) {
  if (name.ends_with(".dsk")) {
    save_dsk(name, 0);
  } else if (name.ends_with("edsk")) {
    save_dsk(name, 1);
  } else if (name.ends_with(".img")) {
    save_img(name);
  } else if (name.ends_with(".raw")) {
    save_raw(name);
  } else if (name.ends_with(".tap")) {
    save_tap(name);
  } else {
    print_line("E : unknown file type : " + name);
  }
}

void command_saveas::help() {
  print_line(" -saveas <filename.[img|edsk|dsk|tap]>");
  print_line("\tSave current image to given file.");
}

namespace {

// The volume sectors of the current side in file order, interleaved or
// linear; empty when they would not fit the buffer.
bool append_volume(std::vector<unsigned char>& out, tos_image& image, int sectors, bool interleave) {
  const long start = image.img - image.image;
  if (sectors < 0 || start + static_cast<long>(sectors) * 256 > tos_image::buffer_bytes) return false;
  for (int n = 0; n < sectors; ++n) {
    const unsigned char* s = interleave ? image.tos_isector(n) : image.tos_sector(n);
    out.insert(out.end(), s, s + 256);
  }
  return true;
}

}  // namespace

static bool plain_bytes(const std::string& name, bool interleave, std::vector<unsigned char>& out) {
  const img_format& fmt = command::current_format;
  if (fmt.sides != 0) {
    print_line("E : cannot write to double sided images. Yet.");
    return false;
  }
  out.clear();
  out.reserve(static_cast<std::size_t>(fmt.tracks) * 4096);  // one allocation, no regrowth
  int sectors = fmt.tracks * 16;
  if (fmt.system == 1) {
    out.insert(out.end(), command::tos2ext, command::tos2ext + sizeof command::tos2ext);
    sectors -= 64;
  }
  if (!append_volume(out, command::image, sectors, interleave)) {
    print_line("E : cannot write file " + name);
    return false;
  }
  return true;
}

static void save_plain(const std::string& name, bool interleave) {
  std::vector<unsigned char> out;
  if (!plain_bytes(name, interleave, out)) return;
  if (write_out(name, out, "E : Cannot create file ")) print_line("o : current image saved as " + name);
}

void command_saveas::save_img(std::string name) { save_plain(name, true); }
void command_saveas::save_raw(std::string name) { save_plain(name, false); }
bool command_saveas::img_bytes(std::string name, std::vector<unsigned char>& out) {
  return plain_bytes(name, true, out);
}

void command_saveas::save_dsk(std::string name, int edsk) {
  const img_format fmt = current_format;
  if (fmt.sides != 0) {
    print_line("E : cannot write to double sided images. Yet.");
    return;
  }
  if (edsk) name = name.substr(0, name.size() - 4) + "dsk";

  std::vector<unsigned char> tracks;
  tracks.reserve(static_cast<std::size_t>(fmt.tracks) * 4096);
  if (fmt.system == 1) tracks.insert(tracks.end(), tos2ext, tos2ext + sizeof tos2ext);
  const int volume_tracks = fmt.tracks - 4 * fmt.system;
  if (!append_volume(tracks, image, volume_tracks * 16, true)) {
    print_line("E : cannot write file " + name);
    return;
  }

  int c = fmt.tracks;
  int h = 1;
  if (fmt.tracks > 80) {
    c = fmt.tracks / 2;
    h = 2;
  }

  d_header dib;
  std::memset(&dib, 0, sizeof dib);
  std::memcpy(dib.ID, edsk ? edsk_id : dsk_id, sizeof dib.ID);
  std::memcpy(dib.creator, "KELPIX v0.1", 11);
  dib.tracks = static_cast<unsigned char>(c);
  dib.sides = static_cast<unsigned char>(h);
  if (edsk) {
    for (int i = 0; i < c * h && i < static_cast<int>(sizeof dib.size_table); ++i) dib.size_table[i] = 0x11;
  } else {
    put_le16(dib.track_size, 0x1100);
  }

  std::vector<unsigned char> out(sizeof dib);
  out.reserve(sizeof dib + static_cast<std::size_t>(c) * h * 4352);
  std::memcpy(out.data(), &dib, sizeof dib);

  unsigned char tib[256] = {};
  std::memcpy(tib, track_id, sizeof track_id);
  tib[0x12] = 0x01;
  tib[0x13] = 0x02;
  tib[0x14] = 1;
  tib[0x15] = 16;
  tib[0x16] = 0x2A;
  tib[0x17] = 0xE5;
  std::size_t next = 0;
  for (int cyl = 0; cyl < c; ++cyl)
    for (int head = 0; head < h; ++head) {
      tib[0x10] = static_cast<unsigned char>(cyl);
      tib[0x11] = static_cast<unsigned char>(head);
      for (int k = 0; k < 16; ++k) {
        unsigned char* e = tib + 0x18 + 8 * k;
        e[0] = static_cast<unsigned char>(cyl);
        e[1] = 0;
        e[2] = static_cast<unsigned char>(k);
        e[3] = 1;
        e[4] = 0;
        e[5] = 0;
        put_le16(e + 6, 256);
      }
      out.insert(out.end(), tib, tib + sizeof tib);
      out.insert(out.end(), tracks.begin() + static_cast<long>(next), tracks.begin() + static_cast<long>(next + 4096));
      next += 4096;
    }
  if (write_out(name, out, "E : Canot open file ")) print_line("o : current image saved as " + name);
}
