/*
 * Prints the catalogue as a tree. Files are sorted by display name, the root's folders are walked
 * with each folder followed by its own files, and then the root's files are printed. Each file
 * line decodes the TOS header from the file's first unit. When there is no header, or it does not
 * fill the file, the defaults of header_view show the file as binary at its catalogue size.
 */
#include "commands/command_list.h"

#include <algorithm>

#include "core/tos_header.h"

namespace {
const std::string bar = "\xE2\x94\x82";     // │
const std::string corner = "\xE2\x94\x94";  // └

// The TOS header of one file, as the listing shows it.
struct header_view {
  // The defaults describe a file without a valid header: type 5 prints as "binary", and -1 blanks
  // the start and varsize columns.
  int type = 5;
  int len = 0;
  int start = -1;
  int baslen = -1;
};

header_view decode_header(const tos_file& f) {
  header_view h;
  h.len = f.size;
  // No data, or no first unit inside the disk: shown as a file without a
  // valid header.
  const unsigned char* b = f.size == 0 ? nullptr : first_unit(f);
  if (!b) return h;
  const tos_header t = read_tos_header(b);
  if (!t.fills(f.size)) return h;
  h.type = static_cast<int>(t.type);
  h.len = static_cast<int>(t.len);
  // Type 5 shows no start address. Only BASIC (type 0) keeps a program length, so varsize stays
  // blank for every other type.
  h.start = t.type == 5 ? -1 : static_cast<int>(t.start);
  h.baslen = t.type == 0 ? static_cast<int>(t.bass) : -1;
  return h;
}

std::string type_name(int type) {
  switch (type) {
    case 0: return "BASIC";
    case 1: return "VAR()";
    case 2: return "VAR$()";
    case 3: return "CODE";
    default: return "binary";
  }
}
}  // namespace

bool compare_display_name(const tos_file& a, const tos_file& b) { return a.name < b.name; }

int command_list::min_params() { return 0; }
int command_list::max_params() { return 0; }
command_list::~command_list() = default;

void command_list::help() {
  print_line(" -list");
  print_line("\tList all files and folders.");
}

void command_list::exec(std::list<std::string>) {
  dir_import();
  // Sorting once here puts both the folder walk and the file lists in name order, and equal names
  // keep catalogue order.
  files.sort(compare_display_name);  // std::list::sort is stable
  print_line("name\t\t   size\t   type\t  start\t length\tvarsize\t   readonly  hidden");
  print_line(std::string(75, '='));
  print_line(shown(root));
  list_dirs(0, 0);
  list_files(0, 0);
}

void command_list::list_dirs(int id, unsigned long lev) {
  walk_dirs(dirs, id, lev, [this](const dir_list& d, unsigned long depth, bool enters) {
    std::string line = depth > 0 ? bar : "";
    // The indent grows by one space per level but stops at 17 spaces.
    line += std::string(std::min<unsigned long>(depth, 17), ' ') + corner + std::to_string(d.id) + ":" +
            shown(d.name) + "\t" + std::string(46, '-') + " " + "\t" + (d.readonly ? "YES" : " ") + "\t" +
            (d.hidden ? "YES" : " ");
    print_line(line);
    // Its files come before its subfolders.
    if (enters) list_files(d.id, depth + 1);
  });
}

void command_list::list_files(int id, unsigned long lev) {
  for (const tos_file& f : files) {
    if (f.parentID != id) continue;
    header_view h = decode_header(f);
    std::string line = lev > 0 ? bar : "";
    // File lines are indented one space per level, up to 45 spaces.
    line += std::string(std::min<unsigned long>(lev, 45), ' ');
    line += corner + pad_right(shown(f.name), 12);
    if (lev == 0) line += "  ";
    line += dec(f.size, 7) + "\t";
    line += pad_left(type_name(h.type), 7) + "\t";
    line += (h.start == -1 ? std::string(7, ' ') : dec(h.start, 7)) + "\t";
    line += dec(h.len, 7) + "\t";
    // For BASIC, the variables area is the total length minus the program length: len 1200 with
    // baslen 1000 prints 200.
    line += (h.type == 0 && h.baslen >= 0 ? dec(h.len - h.baslen, 7) : std::string(7, ' ')) + "\t";
    line += "  \t";
    line += f.readonly ? "YES" : " ";
    line += "\t";
    line += f.hidden ? "YES" : " ";
    print_line(line);
  }
}
