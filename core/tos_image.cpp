#include "core/tos_image.h"

#include <algorithm>
#include <cstring>

#include "core/command.h"

tos_dir::tos_dir(int parent_, std::string name_, std::string ext_, int part_, int tail_, int size_,
                 int hidden_, int readonly_, const std::array<unsigned char, 16>& units)
    : parent(parent_), name(std::move(name_)), ext(std::move(ext_)), part(part_), tail(tail_),
      size(size_), hidden(hidden_), readonly(readonly_), blocks(units) {}

tos_dir::tos_dir(int parent_, std::string name_, std::string ext_, int part_, int tail_, int size_,
                 int hidden_, int readonly_, unsigned char unit)
    : parent(parent_), name(std::move(name_)), ext(std::move(ext_)), part(part_), tail(tail_),
      size(size_), hidden(hidden_), readonly(readonly_) {
  blocks.fill(unit);
}

tos_image::tos_image() : tos_image(already_zero) { std::memset(image, 0, sizeof image); }

tos_image::tos_image(already_zero_t)
    : img(image), au_size(0), side(0), dir(reinterpret_cast<dirEntry*>(image)) {}

unsigned char* tos_image::tos_sector(int s) { return img + 256 * s; }
unsigned char* tos_image::tos_sector(int t, int s) { return img + 4096 * t + 256 * s; }
unsigned char* tos_image::tos_isector(int s) { return img + 4096 * (s / 16) + 256 * trackSkew[s % 16]; }
unsigned char* tos_image::tos_isector(int t, int k) { return img + 4096 * t + 256 * trackSkew[k]; }
unsigned char* tos_image::tos_track(int t) { return img + 4096 * t; }
unsigned char* tos_image::tos_au(int u) { return img + static_cast<long>(au_size) * u; }

bool tos_image::au_valid(int u) const {
  if (u < 0 || au_size <= 0) return false;
  long start = (img - image) + static_cast<long>(au_size) * u;
  return start + au_size <= buffer_bytes;
}

int tos_image::get_au() const { return au_size; }
void tos_image::set_au(int a) { au_size = a; }

void tos_image::set_side(int s) {
  if (static_cast<unsigned>(s) > 1) return;
  side = s;
  img = image + side_bytes * s;
  dir = reinterpret_cast<dirEntry*>(img);
}

void tos_image::init() {
  std::memset(image, 0xE5, sizeof image);
  img = image;
  dir = reinterpret_cast<dirEntry*>(img);
  side = 0;
  au_size = 1024;
}

unsigned char* tos_image::entry_bytes(int i) { return img + 32 * i; }

tos_dir& tos_image::get_dir(int i) {
  const unsigned char* e = entry_bytes(i);
  entry.parent = e[0];
  entry.name.assign(reinterpret_cast<const char*>(e + 1), 8);
  entry.ext.assign(reinterpret_cast<const char*>(e + 9), 3);
  entry.hidden = 0;
  entry.readonly = 0;
  if (e[10] & 0x80) {
    entry.hidden = 1;
    entry.ext[1] = static_cast<char>(e[10] & 0x7F);
  }
  if (e[9] & 0x80) {
    entry.readonly = 1;
    entry.ext[0] = static_cast<char>(e[9] & 0x7F);
  }
  entry.part = e[12];
  entry.size = e[14] * 256 + e[15];
  entry.tail = e[13];
  std::copy(e + 16, e + 32, entry.blocks.begin());
  return entry;
}

void tos_image::set_dir(int i, const tos_dir& d) {
  std::string name = d.name.substr(0, 8);
  std::string ext = d.ext.substr(0, 3);
  command::upcase(name);
  command::upcase(ext);
  name.resize(8, ' ');
  ext.resize(3, ' ');
  unsigned char* e = entry_bytes(i);
  e[0] = static_cast<unsigned char>(d.parent);
  std::memcpy(e + 1, name.data(), 8);
  std::memcpy(e + 9, ext.data(), 3);
  if (d.hidden) e[10] |= 0x80;
  if (d.readonly) e[9] |= 0x80;
  e[12] = static_cast<unsigned char>(d.part);
  e[14] = static_cast<unsigned char>(d.size / 256);
  e[15] = static_cast<unsigned char>(d.size);
  e[13] = static_cast<unsigned char>(d.tail);
  std::copy(d.blocks.begin(), d.blocks.end(), e + 16);
}

// ---------------------------------------------------------------------------
// Catalogue editing

bool tos_image::file_match(int i, const std::string& key) {
  const unsigned char* e = entry_bytes(i);
  for (int b = 0; b < 12; ++b) {
    unsigned char v = e[b];
    if (b >= 9) v &= 0x7F;
    if (v != static_cast<unsigned char>(key[b])) return false;
  }
  return true;
}

bool tos_image::folder_name_match(int i, const std::string& key) {
  const unsigned char* e = entry_bytes(i);
  if (e[0] != (static_cast<unsigned char>(key[0]) | 0x80)) return false;
  return std::memcmp(e + 1, key.data() + 1, 11) == 0;
}

void tos_image::find_free_au() {
  int first = au_size == 1024 ? 4 : 1;
  int last = au_size == 1024 ? 143 : 155;
  std::vector<bool> used(256, false);
  for (int i = 1; i < entries; ++i) {
    const unsigned char* e = entry_bytes(i);
    if (e[0] & 0x80) continue;
    for (int b = 16; b < 32 && e[b] != 0; ++b) used[e[b]] = true;
  }
  free_au.clear();
  for (int u = first; u <= last; ++u)
    // A unit that would lie past the buffer is never offered.
    if (!used[u] && au_valid(u)) free_au.push_back(u);
}

unsigned long tos_image::find_free_entry() {
  for (int i = 1; i < entries; ++i)
    if (entry_bytes(i)[0] == 0xE5) return static_cast<unsigned long>(i);
  return 0;
}

unsigned long tos_image::find_free_id() {
  for (int id = 1; id <= 15; ++id)
    if (!dir_exists(id)) return static_cast<unsigned long>(id);
  return 0;
}

int tos_image::create_file(std::string iname, const unsigned char* data, long size) {
  if (iname.size() != 12 || size < 0) return 0;
  if (static_cast<unsigned char>(iname[0]) & 0x80) {
    print_line("E : a folder name cannot be used for a file.");
    return 0;
  }
  find_free_au();
  if (static_cast<long>(free_au.size()) * au_size < size) {
    print_line("E : disk full.");
    return 0;
  }
  const long units = size == 0 ? 0 : (size + au_size - 1) / au_size;
  const long extents = units == 0 ? 1 : (units + 15) / 16;
  long free_entries = 0;
  for (int i = 1; i < entries; ++i)
    if (entry_bytes(i)[0] == 0xE5) ++free_entries;
  if (free_entries < extents) {
    print_line("E : directory full.");
    return 0;
  }

  long remaining = size;  // bytes still to describe in extents
  long copied = 0;        // bytes of data already stored
  long next_unit = 0;
  int part = 0;
  do {
    unsigned char* e = entry_bytes(static_cast<int>(find_free_entry()));
    std::memset(e, 0, 32);
    std::memcpy(e, iname.data(), 12);
    e[12] = static_cast<unsigned char>(part);
    const long full = 16L * au_size;
    if (remaining > full) {
      e[13] = 0;
      int records = au_size == 1024 ? 128 : 512;
      e[14] = static_cast<unsigned char>(records >> 8);
      e[15] = static_cast<unsigned char>(records & 0xFF);
      remaining -= full;
    } else {
      long records = 2 * ((remaining + 255) / 256);
      e[14] = static_cast<unsigned char>((records >> 8) & 0xFF);
      e[15] = static_cast<unsigned char>(records & 0xFF);
      e[13] = static_cast<unsigned char>(remaining % 256);
      remaining = 0;
    }
    for (int b = 0; b < 16 && next_unit < units; ++b, ++next_unit) {
      int u = free_au[static_cast<std::size_t>(next_unit)];
      e[16 + b] = static_cast<unsigned char>(u);
      unsigned char* dst = tos_au(u);
      long n = std::min<long>(au_size, size - copied);
      std::memcpy(dst, data + copied, static_cast<std::size_t>(n));
      std::memset(dst + n, 0, static_cast<std::size_t>(au_size - n));
      copied += n;
    }
    ++part;
  } while (next_unit < units);
  return 1;
}

int tos_image::file_exists(std::string iname) {
  if (iname.size() != 12) return 0;
  for (int i = 1; i < entries; ++i)
    if (file_match(i, iname)) return 1;
  return 0;
}

int tos_image::dir_exists(std::string iname) {
  if (iname.size() != 12) return 0;
  for (int i = 1; i < entries; ++i)
    if (folder_name_match(i, iname)) return 1;
  return 0;
}

int tos_image::dir_exists(int id) {
  const unsigned char want = static_cast<unsigned char>(id & 0xFF);
  for (int i = 1; i < entries; ++i) {
    const unsigned char* e = entry_bytes(i);
    if ((e[0] & 0x80) && e[16] == want) return 1;
  }
  return 0;
}

int tos_image::erase_file(std::string name) {
  if (name.size() != 12) return 0;
  int freed = 0;
  for (int i = 1; i < entries; ++i)
    if (file_match(i, name)) {
      std::memset(entry_bytes(i), 0xE5, 32);
      ++freed;
    }
  return freed;
}

int tos_image::erase_dir(std::string name) {
  if (name.size() != 12) return 0;
  int id = 0;
  for (int i = 1; i < entries; ++i)
    if (file_match(i, name)) {
      id = entry_bytes(i)[16];
      std::memset(entry_bytes(i), 0xE5, 32);
    }
  return id;
}

int tos_image::erase(std::string name) {
  if (name.size() != 12) return 0;
  if (name.compare(9, 3, "DIR") != 0) return erase_file(name);

  // Whether anything matched, and the ID of the last folder record freed.
  bool matched = false;
  for (int i = 1; i < entries && !matched; ++i) matched = file_match(i, name);
  if (!matched) return 0;
  const int id = erase_dir(name);
  // A folder record with ID 0 has no contents of its own: the root's records
  // must not be taken for them.
  if (id == 0) return 1;
  for (int i = 1; i < entries; ++i) {
    unsigned char* e = entry_bytes(i);
    if (e[0] == id) {
      std::memset(e, 0xE5, 32);
    } else if ((e[0] & 0x7F) == id) {
      // The record's own key without its attribute bits, so that a hidden or
      // read-only subfolder is still found and erased with its contents.
      std::string sub(reinterpret_cast<const char*>(e), 12);
      for (int b = 9; b < 12; ++b) sub[b] = static_cast<char>(sub[b] & 0x7F);
      erase(sub);
    }
  }
  return id;
}

int tos_image::move(std::string from, std::string to) {
  if (from.size() != 12 || to.size() != 12) return 0;
  if (!file_exists(from)) {
    print_line("E : file doesnt exists.");
    return 0;
  }
  if (file_exists(to)) {
    print_line("E : file already exists.");
    return 0;
  }
  const int n = static_cast<unsigned char>(to[0]);
  if (n != 0 && !dir_exists(n)) {
    print_line("E : directory ID " + std::to_string(n) + " doesn't exists.");
    return 0;
  }
  for (int i = 1; i < entries; ++i)
    if (file_match(i, from)) std::memcpy(entry_bytes(i), to.data(), 12);
  return 1;
}

int tos_image::mkdir(std::string iname) {
  if (iname.size() != 12) return 0;
  const int p = static_cast<unsigned char>(iname[0]);
  if (iname.compare(9, 3, "DIR") != 0) iname.replace(9, 3, "DIR");
  if (p != 0 && !dir_exists(p)) {
    print_line("E : Cannot find parent folder ( id = " + std::to_string(p) + " ).");
    return 0;
  }
  if (dir_exists(iname)) {
    print_line("E : Directory already exists.");
    return 0;
  }
  std::string plain = iname.substr(0, 9) + "   ";
  if (file_exists(plain)) {
    print_line("E : Directory and file cannot share the name.");
    return 0;
  }
  const unsigned long slot = find_free_entry();
  if (slot == 0) {
    print_line("E : directory full.");
    return 0;
  }
  const unsigned long id = find_free_id();
  if (id == 0) {
    print_line("E : cannot find free directory ID");
    return 0;
  }
  unsigned char* e = entry_bytes(static_cast<int>(slot));
  std::memset(e, 0, 32);
  std::memcpy(e, iname.data(), 12);
  e[0] = static_cast<unsigned char>(p | 0x80);
  e[16] = static_cast<unsigned char>(id);
  return 1;
}
