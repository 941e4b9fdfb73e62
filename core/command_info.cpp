// "-info": the short report on the disk in memory, made from what the
// catalogue reader found on the current side.
#include <algorithm>

#include "core/catalogue.h"

int command_info::min_params() { return 0; }
int command_info::max_params() { return 0; }

void command_info::help() {
  print_line(" -info");
  print_line("\tShow short info about image.");
}

void command_info::print_dirs(std::list<dir_list>& list, int id, unsigned long lev) {
  static const std::string bars = "|||||||||||||||";
  // walk_dirs sets the order and ends on parent loops. The visitor ignores enters, so a folder
  // whose ID was entered before is printed but its children are not. The depth is drawn as up to
  // 15 bars before the corner, and deeper folders still get 15 bars.
  walk_dirs(list, id, lev, [](const dir_list& d, unsigned long depth, bool) {
    print_line("     " + bars.substr(0, std::min<unsigned long>(depth, 15)) + "\xE2\x94\x94" +
               std::to_string(d.id) + ":" + shown(d.name) + "\t" + std::to_string(d.readonly) + "\t" +
               std::to_string(d.hidden));
  });
}

namespace {
// A file's units as -info shows them: runs in hex, each followed by a blank.
std::string unit_runs(const std::vector<unsigned char>& au) {
  // A file with no units prints "00 ".
  if (au.empty()) return "00 ";
  // Each unit number is shown as two hex digits, with one blank after the last, as in the empty
  // case.
  return number_runs({au.begin(), au.end()}, [](int u) { return hex(static_cast<unsigned>(u), 2); }, " ") + " ";
}
}  // namespace

void command_info::exec(std::list<std::string>) {
  // The return value is not checked: on a side without a volume header, dirs and files come back
  // empty and root blank. Only the format lines and a count of 0 folders and 0 files are then
  // printed.
  dir_import();
  const img_format& f = current_format;
  print_line("o : Image format   : " + f.name);
  std::string tracks = std::to_string(f.tracks);
  // A single-sided format shows its track count twice, the second marked as the swappable other
  // side.
  if (f.sides == 1) tracks += "+" + std::to_string(f.tracks) + "(swappable)";
  print_line("o : Tracks         : " + tracks);
  print_line("o : Image size     : " + std::to_string(f.size));
  print_line(std::string("o : System         : ") + (f.system == 1 ? "on disk (first 4 sectors)" : "none."));
  print_line("o : Root directory : " + shown(root));
  if (!dirs.empty()) {
    print_line("o : Directories (" + std::to_string(dirs.size()) + " of 15)");
    print_line("    id:name\t readonly  hidden");
    print_line("    " + std::string(29, '='));
    print_line("     0:" + shown(root));
    print_dirs(dirs, 0, 0);
  }
  if (!files.empty()) {
    print_line("o : Files");
    print_line("    dir:name          size readonly   hidden   au");
    print_line("    " + std::string(47, '=') + ">");
    for (const tos_file& t : files)
      print_line("     " + dec(t.parentID, 2) + ":" + pad_left(shown(t.name), 12) + dec(t.size, 6) +
                 dec(t.readonly, 9) + dec(t.hidden, 9) + "   " + unit_runs(t.au));
  }
  print_line("o : " + std::to_string(dirs.size()) + " folders and " + std::to_string(files.size()) +
             " files.");
}
