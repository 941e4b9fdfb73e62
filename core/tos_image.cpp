#include "core/tos_image.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/console.h"
#include "core/img_format.h"

tos_dir::tos_dir(int parent_, std::string name_, std::string ext_, int part_, int tail_, int size_,
                 int hidden_, int readonly_, const std::array<unsigned char, extent_units>& units)
    : parent(parent_), name(std::move(name_)), ext(std::move(ext_)), part(part_), tail(tail_),
      size(size_), hidden(hidden_), readonly(readonly_), blocks(units) {}

tos_dir::tos_dir(int parent_, std::string name_, std::string ext_, int part_, int tail_, int size_,
                 int hidden_, int readonly_, unsigned char unit)
    : parent(parent_), name(std::move(name_)), ext(std::move(ext_)), part(part_), tail(tail_),
      size(size_), hidden(hidden_), readonly(readonly_) {
  blocks.fill(unit);
}

namespace {
constexpr long record_unit = 128;  // the size field counts 128-byte records
}  // namespace

record_size encode_byte_count(long bytes) {
  const long sectors = (bytes + tos_image::sector_bytes - 1) / tos_image::sector_bytes;
  return {static_cast<int>(sectors * (tos_image::sector_bytes / record_unit)),
          static_cast<int>(bytes % tos_image::sector_bytes)};
}

long decode_byte_count(const record_size& s) {
  const long bytes = s.records * record_unit;
  if (s.tail == 0) return bytes;
  const long counted = bytes - tos_image::sector_bytes + s.tail;
  // Tools that count the tail in the last 128-byte record write records
  // fewer than one sector holds: the tail is then what the records hold.
  return counted >= 0 ? counted : std::min<long>(s.tail, bytes);
}

namespace {
// The record's 12-byte key (parent, name, extension) with the read-only and
// hidden marks cleared; the third extension byte stays as stored.
std::string key_without_marks(const dirEntry& e) {
  std::string k(1, static_cast<char>(e.parent));
  k.append(reinterpret_cast<const char*>(e.name), sizeof e.name);
  k.append(reinterpret_cast<const char*>(e.ext), sizeof e.ext);
  k[9] = static_cast<char>(k[9] & ext_char_mask);
  k[10] = static_cast<char>(k[10] & ext_char_mask);
  return k;
}

// Parent, name and extension from a 12-byte key.
void set_key(dirEntry& e, const std::string& key) {
  e.parent = static_cast<unsigned char>(key[0]);
  std::memcpy(e.name, key.data() + 1, sizeof e.name);
  std::memcpy(e.ext, key.data() + 9, sizeof e.ext);
}

// The size in 128-byte records, big-endian.
void set_records(dirEntry& e, long records) {
  e.sizeHi = static_cast<unsigned char>(records / 256);
  e.sizeLo = static_cast<unsigned char>(records);
}

void fill(dirEntry& e, unsigned char b) { std::memset(&e, b, sizeof e); }
}  // namespace

tos_image::tos_image() : tos_image(already_zero) { std::memset(image, 0, sizeof image); }

// Static storage starts zeroed: the buffer is not touched before it is used.
tos_image::tos_image(already_zero_t) : au_size(0) { select_side(0); }

void tos_image::select_side(int s) {
  side = s;
  img = image + side_bytes * s;
  dir = reinterpret_cast<dirEntry*>(img);
}

unsigned char* tos_image::tos_sector(int s) { return img + sector_bytes * s; }
unsigned char* tos_image::tos_sector(int t, int s) { return img + track_bytes * t + sector_bytes * s; }
unsigned char* tos_image::tos_isector(int s) {
  return img + track_bytes * (s / track_sectors) + sector_bytes * trackSkew[s % track_sectors];
}
unsigned char* tos_image::tos_isector(int t, int k) { return img + track_bytes * t + sector_bytes * trackSkew[k]; }
unsigned char* tos_image::tos_track(int t) { return img + track_bytes * t; }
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
  select_side(s);
}

void tos_image::init() {
  std::memset(image, free_mark, sizeof image);
  select_side(0);
  au_size = 1024;
}

void tos_image::reset() {
  std::memset(image, 0, sizeof image);
  select_side(0);
  au_size = 0;
  free_au.clear();
}

dirEntry& tos_image::record(int i) { return dir[i]; }
bool tos_image::is_free(int i) { return record(i).parent == free_mark; }

tos_dir tos_image::get_dir(int i) {
  const dirEntry& e = record(i);
  tos_dir entry;
  entry.parent = e.parent;
  entry.name.assign(reinterpret_cast<const char*>(e.name), sizeof e.name);
  entry.ext.assign(reinterpret_cast<const char*>(e.ext), sizeof e.ext);
  if (e.ext[1] & ext_mark) {
    entry.hidden = 1;
    entry.ext[1] = static_cast<char>(e.ext[1] & ext_char_mask);
  }
  if (e.ext[0] & ext_mark) {
    entry.readonly = 1;
    entry.ext[0] = static_cast<char>(e.ext[0] & ext_char_mask);
  }
  entry.part = e.part;
  entry.size = e.sizeHi * 256 + e.sizeLo;
  entry.tail = e.tail;
  std::copy(std::begin(e.blocks), std::end(e.blocks), entry.blocks.begin());
  return entry;
}

void tos_image::set_dir(int i, const tos_dir& d) {
  std::string name = d.name.substr(0, 8);
  std::string ext = d.ext.substr(0, 3);
  ascii_upcase(name);
  ascii_upcase(ext);
  name.resize(8, ' ');
  ext.resize(3, ' ');
  dirEntry& e = record(i);
  e.parent = static_cast<unsigned char>(d.parent);
  std::memcpy(e.name, name.data(), sizeof e.name);
  std::memcpy(e.ext, ext.data(), sizeof e.ext);
  if (d.hidden) e.ext[1] |= ext_mark;
  if (d.readonly) e.ext[0] |= ext_mark;
  e.part = static_cast<unsigned char>(d.part);
  set_records(e, d.size);
  e.tail = static_cast<unsigned char>(d.tail);
  std::copy(d.blocks.begin(), d.blocks.end(), e.blocks);
}

// ---------------------------------------------------------------------------
// Catalogue editing

std::string tos_image::file_key(int i) {
  // Bit 7 of the third extension byte is no attribute and does not count.
  std::string k = key_without_marks(record(i));
  k[11] = static_cast<char>(k[11] & ext_char_mask);
  return k;
}

bool tos_image::file_match(int i, const std::string& key) { return file_key(i) == key; }

bool tos_image::folder_name_match(int i, const std::string& key) {
  if (record(i).parent != (static_cast<unsigned char>(key[0]) | folder_bit)) return false;
  // A read-only or hidden folder is still the same folder.
  return key_without_marks(record(i)).compare(1, 11, key, 1, 11) == 0;
}

bool tos_image::has_folder_bit_and_dir(int i) {
  return !is_free(i) && has_folder_bit(record(i).parent) &&
         key_without_marks(record(i)).compare(9, 3, "DIR") == 0;
}

void tos_image::find_free_au() {
  // The disk model knows its unit size alone; the formats that share a unit
  // size offer the same units.
  int first = 1, last = 0;
  for (const img_format& f : disk_formats())
    if (f.au_size == au_size) {
      first = f.first_free_au;
      last = f.last_free_au;
      break;
    }
  std::vector<bool> used(256, false);
  // Every record in use but a folder record holds units, each nonzero
  // number of it (foreign catalogues may leave gaps): so every record the
  // catalogue reader takes for a file extent keeps its units.
  for (int i = 1; i < entries; ++i) {
    if (is_free(i) || has_folder_bit_and_dir(i)) continue;
    for (unsigned char u : record(i).blocks) used[u] = true;
  }
  free_au.clear();
  for (int u = first; u <= last; ++u)
    // A unit that would lie past the buffer is never offered.
    if (!used[u] && au_valid(u)) free_au.push_back(u);
}

unsigned long tos_image::find_free_entry() {
  for (int i = 1; i < entries; ++i)
    if (is_free(i)) return static_cast<unsigned long>(i);
  return 0;
}

unsigned long tos_image::find_free_id() {
  for (int id = 1; id <= max_folder_id; ++id)
    if (!dir_exists(id)) return static_cast<unsigned long>(id);
  return 0;
}

long tos_image::units_for(long size) const { return size == 0 ? 0 : (size + au_size - 1) / au_size; }

bool tos_image::takes_new_records() {
  if (au_size == 0 || record(0).parent == volume_mark) return true;
  print_line("E : this side has no catalogue, so nothing is written to it; give it one with -rename NAME.");
  return false;
}

bool tos_image::can_create(const std::string& iname, long size) {
  if (iname.size() != 12 || size < 0 || !takes_new_records()) return false;
  if (is_folder_key(iname)) {
    print_line("E : a folder name cannot be used for a file.");
    return false;
  }
  find_free_au();
  if (static_cast<long>(free_au.size()) * au_size < size) {
    print_line("E : disk full.");
    return false;
  }
  const long units = units_for(size);
  const long extents = units == 0 ? 1 : (units + extent_units - 1) / extent_units;
  long free_entries = 0;
  for (int i = 1; i < entries; ++i)
    if (is_free(i)) ++free_entries;
  if (free_entries < extents) {
    print_line("E : directory full.");
    return false;
  }
  return true;
}

dirEntry& tos_image::new_extent(const std::string& iname, int part, long& remaining) {
  dirEntry& e = record(static_cast<int>(find_free_entry()));
  fill(e, 0);
  set_key(e, iname);
  e.part = static_cast<unsigned char>(part);
  const long bytes = std::min(remaining, static_cast<long>(extent_units) * au_size);
  const record_size s = encode_byte_count(bytes);
  set_records(e, s.records);
  e.tail = static_cast<unsigned char>(s.tail);
  remaining -= bytes;
  return e;
}

unsigned char tos_image::store_unit(long k, const unsigned char* data, long size) {
  const int u = free_au[static_cast<std::size_t>(k)];
  const long from = k * au_size;
  const long n = std::min<long>(au_size, size - from);
  unsigned char* dst = tos_au(u);
  std::memcpy(dst, data + from, static_cast<std::size_t>(n));
  std::memset(dst + n, 0, static_cast<std::size_t>(au_size - n));
  return static_cast<unsigned char>(u);
}

int tos_image::create_file(std::string iname, const unsigned char* data, long size) {
  if (!can_create(iname, size)) return 0;
  const long units = units_for(size);
  long remaining = size;  // bytes still to describe in extents
  long next_unit = 0;     // the file takes the first units of free_au
  int part = 0;
  do {
    dirEntry& e = new_extent(iname, part++, remaining);
    for (int b = 0; b < extent_units && next_unit < units; ++b, ++next_unit)
      e.blocks[b] = store_unit(next_unit, data, size);
  } while (next_unit < units);
  return 1;
}

int tos_image::replace_file(std::string iname, const unsigned char* data, long size) {
  // create_file writes nothing when it refuses, so the catalogue as it was
  // before the erase restores everything.
  const std::vector<dirEntry> kept(dir, dir + entries);
  erase_file(iname);
  if (create_file(iname, data, size)) return 1;
  std::copy(kept.begin(), kept.end(), dir);
  return 0;
}

int tos_image::file_exists(std::string iname) {
  if (iname.size() != 12) return 0;
  for (int i = 1; i < entries; ++i)
    if (file_match(i, iname)) return 1;
  return 0;
}

std::set<std::string> tos_image::file_keys() {
  std::set<std::string> keys;
  for (int i = 1; i < entries; ++i) keys.insert(file_key(i));
  return keys;
}

int tos_image::dir_exists(std::string iname) {
  if (iname.size() != 12) return 0;
  for (int i = 1; i < entries; ++i)
    if (folder_name_match(i, iname)) return 1;
  return 0;
}

int tos_image::dir_exists(int id) {
  const unsigned char want = static_cast<unsigned char>(id & 0xFF);
  for (int i = 1; i < entries; ++i)
    // A free entry may still carry the ID it had; it names no folder.
    if (!is_free(i) && has_folder_bit(record(i).parent) && record(i).blocks[0] == want) return 1;
  return 0;
}

int tos_image::erase_file(std::string name) {
  if (name.size() != 12) return 0;
  int freed = 0;
  for (int i = 1; i < entries; ++i)
    if (file_match(i, name)) {
      fill(record(i), free_mark);
      ++freed;
    }
  return freed;
}

int tos_image::erase_dir(std::string name) {
  if (name.size() != 12) return 0;
  int id = 0;
  for (int i = 1; i < entries; ++i)
    if (file_match(i, name)) {
      // Only a folder record gives an ID; a record whose third extension
      // byte is marked merely looks like one and leads nowhere.
      if (has_folder_bit_and_dir(i)) id = record(i).blocks[0];
      fill(record(i), free_mark);
    }
  return id;
}

int tos_image::erase(std::string name) {
  if (name.size() != 12) return 0;
  if (name.compare(9, 3, "DIR") != 0) return erase_file(name);

  bool matched = false;
  for (int i = 1; i < entries && !matched; ++i) matched = file_match(i, name);
  if (!matched) return 0;
  const int id = erase_dir(name);
  // A folder record whose ID is no directory ID has no contents of its own:
  // the records of the root, or the folder records of the root (ID 0x80),
  // must not be taken for them.
  if (id < 1 || id > max_folder_id) return 1;
  for (int i = 1; i < entries; ++i) {
    dirEntry& e = record(i);
    if (e.parent == id) {
      fill(e, free_mark);
    } else if ((e.parent & folder_id_mask) == id) {
      if (!has_folder_bit_and_dir(i)) {
        // Not a folder: it goes alone and leads into no other folder.
        fill(e, free_mark);
        continue;
      }
      // The record's own key without its read-only and hidden marks, so that
      // such a subfolder is still found and erased with its contents.
      erase(key_without_marks(e));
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
  // No file record may carry bit 7 in its parent byte, whatever ID a damaged
  // catalogue gives its folders.
  if (n != 0 && (is_folder_key(to) || !dir_exists(n))) {
    print_line("E : directory ID " + std::to_string(n) + " doesn't exists.");
    return 0;
  }
  // A folder record turned into a file would leave the folder's files
  // without their folder, for the next new folder of that ID to adopt.
  if (is_folder_key(from)) {
    print_line("E : a folder cannot be moved or renamed.");
    return 0;
  }
  for (int i = 1; i < entries; ++i)
    if (file_match(i, from)) set_key(record(i), to);
  return 1;
}

int tos_image::mkdir(std::string iname) {
  if (iname.size() != 12 || !takes_new_records()) return 0;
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
  dirEntry& e = record(static_cast<int>(slot));
  fill(e, 0);
  set_key(e, iname);
  e.parent = static_cast<unsigned char>(p | folder_bit);
  e.blocks[0] = static_cast<unsigned char>(id);
  return 1;
}
