#include "core/command_info.h"

#include <algorithm>

tos_file::tos_file(int parentID_, std::string name_, const unsigned char* units16, int size_,
                   int hidden_, int readonly_)
    : parentID(parentID_), name(std::move(name_)), size(size_), hidden(hidden_), readonly(readonly_) {
  for (int i = 0; i < 16; ++i)
    if (units16[i] != 0) au.push_back(units16[i]);
}

void tos_file::join(const unsigned char* units16, int s) {
  size += s;
  for (int i = 0; i < 16; ++i)
    if (units16[i] != 0) au.push_back(units16[i]);
}

dir_list::dir_list(std::string name_, int parentID_, int id_, int hidden_, int readonly_)
    : parentID(parentID_), name(std::move(name_)), id(id_), hidden(hidden_), readonly(readonly_) {}

namespace {
// Byte-wise comparison as unsigned values; a prefix goes first.
int compare_bytes(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool is_folder_record(const tos_dir& d) { return d.ext == "DIR"; }
}  // namespace

bool compare_dir(const dir_list& a, const dir_list& b) {
  if (a.parentID != b.parentID) return a.parentID < b.parentID;
  return compare_bytes(a.name, b.name) < 0;
}

bool compare_file(const tos_dir& a, const tos_dir& b) {
  int c = compare_bytes(a.name + a.ext, b.name + b.ext);
  if (c != 0) return c < 0;
  if (a.parent != b.parent) return a.parent < b.parent;
  return a.part < b.part;
}

std::string display_name(const std::string& name8, const std::string& ext3) {
  std::string n = name8;
  if (ext3 != "   ") n = command::rtrim(name8) + "." + command::rtrim(ext3);
  n += std::string(12, ' ');
  n.resize(12);
  command::lowcase(n);
  return command::rtrim(n);
}

int command_info::min_params() { return 0; }
int command_info::max_params() { return 0; }
command_info::~command_info() = default;

void command_info::help() {
  print_line(" -info");
  print_line("\tShow short info about image.");
}

int command_info::dir_import() {
  dirs.clear();
  files.clear();
  const tos_dir& head = image.get_dir(0);
  if (head.parent != 0xFF) {
    root.clear();
    return 1;
  }
  root = head.name;
  std::list<tos_dir> kept;
  for (int i = 1; i < tos_image::entries; ++i) {
    const tos_dir& d = image.get_dir(i);
    if (d.parent != 0xE5) kept.push_back(d);
  }
  if (!kept.empty()) {
    get_dirs(kept, dirs);
    get_files(kept, files);
  }
  return 0;
}

void command_info::get_dirs(std::list<tos_dir>& tos, std::list<dir_list>& dir) {
  for (const tos_dir& d : tos)
    if (is_folder_record(d)) dir.emplace_back(d.name, d.parent & 0x7F, d.blocks[0], d.hidden, d.readonly);
  dir.sort(compare_dir);  // std::list::sort is stable
}

void command_info::get_files(std::list<tos_dir>& tos, std::list<tos_file>& out) {
  tos.sort(compare_file);
  for (const tos_dir& d : tos) {
    if (is_folder_record(d)) continue;
    std::string name = display_name(d.name, d.ext);
    int bytes = d.tail == 0 ? d.size * 128 : d.size * 128 - 256 + d.tail;
    if (!out.empty() && out.back().name == name && out.back().parentID == d.parent)
      out.back().join(d.blocks.data(), bytes);
    else
      out.emplace_back(d.parent, name, d.blocks.data(), bytes, d.hidden, d.readonly);
  }
}

void command_info::print_dirs(std::list<dir_list>& list, int id, unsigned long lev) {
  std::vector<const dir_list*> shown;
  std::vector<int> entered{0};
  print_dirs(list, id, lev, shown, entered);
}

// Each folder is shown at most once and each ID entered at most once, so the
// walk ends on any catalogue, loops of parents included.
void command_info::print_dirs(std::list<dir_list>& list, int id, unsigned long lev,
                              std::vector<const dir_list*>& shown, std::vector<int>& entered) {
  static const std::string bars = "|||||||||||||||";
  for (const dir_list& d : list) {
    if (d.parentID != id) continue;
    if (std::find(shown.begin(), shown.end(), &d) != shown.end()) continue;
    shown.push_back(&d);
    print_line("     " + bars.substr(0, std::min<unsigned long>(lev, 15)) + "\xE2\x94\x94" +
               std::to_string(d.id) + ":" + d.name + "\t" + std::to_string(d.readonly) + "\t" +
               std::to_string(d.hidden));
    if (std::find(entered.begin(), entered.end(), d.id) != entered.end()) continue;
    entered.push_back(d.id);
    print_dirs(list, d.id, lev + 1, shown, entered);
  }
}

namespace {
std::string unit_runs(const std::vector<unsigned char>& au) {
  if (au.empty()) return "00 ";
  std::string out;
  std::size_t i = 0;
  while (i < au.size()) {
    std::size_t j = i;
    while (j + 1 < au.size() && au[j + 1] == au[j] + 1) ++j;
    out += hex(au[i], 2);
    if (j > i) {
      out += '-';
      out += hex(au[j], 2);
    }
    out += " ";
    i = j + 1;
  }
  return out;
}
}  // namespace

void command_info::exec(std::list<std::string>) {
  dir_import();
  const img_format& f = current_format;
  print_line("o : Image format   : " + f.name);
  std::string tracks = std::to_string(f.tracks);
  if (f.sides == 1) tracks += "+" + std::to_string(f.tracks) + "(swappable)";
  print_line("o : Tracks         : " + tracks);
  print_line("o : Image size     : " + std::to_string(f.size));
  print_line(std::string("o : System         : ") + (f.system == 1 ? "on disk (first 4 sectors)" : "none."));
  print_line("o : Root directory : " + root);
  if (!dirs.empty()) {
    print_line("o : Directories (" + std::to_string(dirs.size()) + " of 15)");
    print_line("    id:name\t readonly  hidden");
    print_line("    " + std::string(29, '='));
    print_line("     0:" + root);
    print_dirs(dirs, 0, 0);
  }
  if (!files.empty()) {
    print_line("o : Files");
    print_line("    dir:name          size readonly   hidden   au");
    print_line("    " + std::string(47, '=') + ">");
    for (const tos_file& t : files)
      print_line("     " + dec(t.parentID, 2) + ":" + pad_left(t.name, 12) + dec(t.size, 6) +
                 dec(t.readonly, 9) + dec(t.hidden, 9) + "   " + unit_runs(t.au));
  }
  print_line("o : " + std::to_string(dirs.size()) + " folders and " + std::to_string(files.size()) +
             " files.");
}
