/*
 * Reads the current side's catalogue into the folder list and the file list that commands work on,
 * and reads a file's bytes through its unit numbers. dir_import clears dirs and files, takes the
 * disk name from record 0 only when that record carries the volume mark, and passes the records in
 * use to get_dirs and get_files. get_files sorts the records so that the extents of one file lie
 * next to each other, then joins them into one tos_file. walk_dirs walks the folder tree with a
 * visitor, and first_unit and file_bytes read from the disk in memory through command::image.
 */
#include "core/catalogue.h"

#include <algorithm>

// Keeps the nonzero entries of the extent's extent_units unit slots in slot order; a 0 slot is
// skipped and later slots are still read, so au never holds 0.
tos_file::tos_file(int parentID_, std::string name_, const unsigned char* units16, int size_,
                   int hidden_, int readonly_)
    : parentID(parentID_), name(std::move(name_)), size(size_), hidden(hidden_), readonly(readonly_) {
  for (int i = 0; i < extent_units; ++i)
    if (units16[i] != 0) au.push_back(units16[i]);
}

// Adds the next extent of the same file: its bytes to size and its nonzero units after those
// already held. Calls must come in extent order, which get_files gets by sorting with
// compare_file.
void tos_file::join(const unsigned char* units16, int s) {
  size += s;
  for (int i = 0; i < extent_units; ++i)
    if (units16[i] != 0) au.push_back(units16[i]);
}

dir_list::dir_list(std::string name_, int parentID_, int id_, int hidden_, int readonly_)
    : parentID(parentID_), name(std::move(name_)), id(id_), hidden(hidden_), readonly(readonly_) {}

namespace {
// A folder to the reader, whatever bit 7 of the parent byte says; catalogue
// editing also wants that bit (tos_image::has_folder_bit_and_dir).
bool has_dir_ext(const tos_dir& d) { return d.ext == "DIR"; }
}  // namespace

bool compare_dir(const dir_list& a, const dir_list& b) {
  if (a.parentID != b.parentID) return a.parentID < b.parentID;
  return a.name < b.name;
}

bool compare_file(const tos_dir& a, const tos_dir& b) {
  // Records with the same name and extension in different folders sort apart by parent byte, so
  // get_files sees the extents of each file as one run in part order.
  int c = (a.name + a.ext).compare(b.name + b.ext);
  if (c != 0) return c < 0;
  if (a.parent != b.parent) return a.parent < b.parent;
  return a.part < b.part;
}

std::string display_name(const std::string& name8, const std::string& ext3) {
  std::string n = name8;
  // A blank extension leaves the name untrimmed here, and the trim at the end removes its blanks.
  // Example: "README  " with "TXT" gives "README.TXT", padded to 12 bytes, lowered, then trimmed
  // to "readme.txt".
  if (ext3 != "   ") n = command::rtrim(name8) + "." + command::rtrim(ext3);
  n += std::string(12, ' ');
  n.resize(12);
  command::lowcase(n);
  return command::rtrim(n);
}

command_info::~command_info() = default;

int command_info::dir_import() {
  dirs.clear();
  files.clear();
  const tos_dir& head = image.get_dir(0);
  // Record 0 is the volume header; without the volume mark no other record is read, root stays
  // empty and the lists stay cleared.
  if (head.parent != volume_mark) {
    root.clear();
    return 1;
  }
  root = head.name;
  std::list<tos_dir> kept;
  // Records 1 to entries-1; free ones are dropped before sorting and grouping.
  for (int i = 1; i < tos_image::entries; ++i) {
    const tos_dir& d = image.get_dir(i);
    if (d.parent != free_mark) kept.push_back(d);
  }
  if (!kept.empty()) {
    get_dirs(kept, dirs);
    get_files(kept, files);
  }
  return 0;
}

void command_info::get_dirs(std::list<tos_dir>& tos, std::list<dir_list>& dir) {
  for (const tos_dir& d : tos)
    if (has_dir_ext(d)) dir.emplace_back(d.name, d.parent & folder_id_mask, d.blocks[0], d.hidden, d.readonly);
  dir.sort(compare_dir);  // std::list::sort is stable
}

void command_info::get_files(std::list<tos_dir>& tos, std::list<tos_file>& out) {
  // Sorting first lets the loop join extents by looking only at the last file added.
  tos.sort(compare_file);
  for (const tos_dir& d : tos) {
    if (has_dir_ext(d)) continue;
    std::string name = display_name(d.name, d.ext);
    const int bytes = static_cast<int>(decode_byte_count({d.size, d.tail}));
    // Same display name and same whole parent byte as the previous file means another extent of
    // it.
    if (!out.empty() && out.back().name == name && out.back().parentID == d.parent)
      out.back().join(d.blocks.data(), bytes);
    else
      out.emplace_back(d.parent, name, d.blocks.data(), bytes, d.hidden, d.readonly);
  }
}

namespace {
void walk(const std::list<dir_list>& dirs, int id, unsigned long lev, const command_info::folder_visit& visit,
          std::vector<const dir_list*>& shown, std::vector<int>& entered) {
  for (const dir_list& d : dirs) {
    if (d.parentID != id) continue;
    // Identity is the element's address, so two folders with equal fields still count as two.
    if (std::find(shown.begin(), shown.end(), &d) != shown.end()) continue;
    shown.push_back(&d);
    const bool enters = std::find(entered.begin(), entered.end(), d.id) == entered.end();
    visit(d, lev, enters);
    if (!enters) continue;
    entered.push_back(d.id);
    walk(dirs, d.id, lev + 1, visit, shown, entered);
  }
}
}  // namespace

void command_info::walk_dirs(const std::list<dir_list>& dirs, int id, unsigned long lev, const folder_visit& visit) {
  std::vector<const dir_list*> shown;
  // 0 starts as entered, so a folder with ID 0 is visited but never walked into.
  std::vector<int> entered{0};
  walk(dirs, id, lev, visit, shown, entered);
}

const unsigned char* first_unit(const tos_file& f) {
  if (f.au.empty() || !command::image.au_valid(f.au[0])) return nullptr;
  return command::image.tos_au(f.au[0]);
}

int file_bytes(const tos_file& f, long skip, std::string& out) {
  const tos_image& image = command::image;
  const long au = image.get_au();
  // due counts the bytes still to copy, and skip comes off the first unit only. Example: unit size
  // 1024, size 1500, skip 28: the first unit gives 996 bytes, leaving 476, and the second gives
  // those 476.
  long due = static_cast<long>(f.size) - skip;
  out.clear();
  bool first = true;
  for (unsigned char u : f.au) {
    if (due <= 0) break;
    // The failing unit number is returned; out keeps the bytes read before it.
    if (!image.au_valid(u)) return u;
    const long from = first ? skip : 0;
    first = false;
    const long n = std::min<long>(au - from, due);
    // n is 0 or less only for the first unit when skip is at least the unit size; that unit then
    // adds nothing.
    if (n <= 0) continue;
    out.append(reinterpret_cast<const char*>(command::image.tos_au(u)) + from, static_cast<std::size_t>(n));
    due -= n;
  }
  // Also reached when the chain ends before due reaches 0, leaving out short.
  return -1;
}
