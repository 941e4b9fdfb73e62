#include "commands/command_list.h"

#include <algorithm>

namespace {
const std::string bar = "\xE2\x94\x82";     // │
const std::string corner = "\xE2\x94\x94";  // └

// The TOS header of one file, as the listing shows it.
struct header_view {
  int type = 5;
  int len = 0;
  int start = -1;
  int baslen = -1;
};

header_view decode_header(const tos_file& f) {
  header_view h;
  h.len = f.size;
  // No data, or a first unit that lies outside the disk: shown as a file
  // without a valid header.
  if (f.size == 0 || f.au.empty() || !command::image.au_valid(f.au[0])) return h;
  const unsigned char* b = command::image.tos_au(f.au[0]);
  int type = b[0], hlen, len, start, baslen = -1;
  if (type == 0) {
    hlen = 7;
    start = b[1] + 256 * b[2];
    len = b[3] + 256 * b[4];
    baslen = b[5] + 256 * b[6];
  } else {
    hlen = 5;
    len = b[1] + 256 * b[2];
    start = b[3] + 256 * b[4];
  }
  if (hlen + len != f.size) return h;
  h.type = type;
  h.len = len;
  h.start = type == 5 ? -1 : start;
  h.baslen = baslen;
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

bool compare_file2(const tos_file& a, const tos_file& b) {
  std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a.name[i]), y = static_cast<unsigned char>(b.name[i]);
    if (x != y) return x < y;
  }
  return a.name.size() < b.name.size();
}

int command_list::min_params() { return 0; }
int command_list::max_params() { return 0; }
command_list::~command_list() = default;

void command_list::help() {
  print_line(" -list");
  print_line("\tList all files and folders.");
}

void command_list::exec(std::list<std::string>) {
  dir_import();
  files.sort(compare_file2);  // std::list::sort is stable
  print_line("name\t\t   size\t   type\t  start\t length\tvarsize\t   readonly  hidden");
  print_line(std::string(75, '='));
  print_line(root);
  list_dirs(0, 0);
  list_files(0, 0);
}

void command_list::list_dirs(int id, unsigned long lev) {
  std::vector<const dir_list*> shown;
  std::vector<int> entered{0};
  list_dirs(id, lev, shown, entered);
}

// Each folder is shown at most once and each ID entered at most once, so the
// walk ends on any catalogue: loops of parents, a folder with ID 0 or one that
// is its own parent.
void command_list::list_dirs(int id, unsigned long lev, std::vector<const dir_list*>& shown,
                             std::vector<int>& entered) {
  for (const dir_list& d : dirs) {
    if (d.parentID != id) continue;
    if (std::find(shown.begin(), shown.end(), &d) != shown.end()) continue;
    shown.push_back(&d);
    std::string line = lev > 0 ? bar : "";
    line += std::string(std::min<unsigned long>(lev, 17), ' ') + corner + std::to_string(d.id) + ":" +
            d.name + "\t" + std::string(46, '-') + " " + "\t" + (d.readonly ? "YES" : " ") + "\t" +
            (d.hidden ? "YES" : " ");
    print_line(line);
    if (std::find(entered.begin(), entered.end(), d.id) != entered.end()) continue;
    entered.push_back(d.id);
    list_files(d.id, lev + 1);
    list_dirs(d.id, lev + 1, shown, entered);
  }
}

void command_list::list_files(int id, unsigned long lev) {
  for (const tos_file& f : files) {
    if (f.parentID != id) continue;
    header_view h = decode_header(f);
    std::string line = lev > 0 ? bar : "";
    line += std::string(std::min<unsigned long>(lev, 45), ' ');
    line += corner + pad_right(f.name, 12);
    if (lev == 0) line += "  ";
    line += dec(f.size, 7) + "\t";
    line += pad_left(type_name(h.type), 7) + "\t";
    line += (h.start == -1 ? std::string(7, ' ') : dec(h.start, 7)) + "\t";
    line += dec(h.len, 7) + "\t";
    line += (h.type == 0 && h.baslen >= 0 ? dec(h.len - h.baslen, 7) : std::string(7, ' ')) + "\t";
    line += "  \t";
    line += f.readonly ? "YES" : " ";
    line += "\t";
    line += f.hidden ? "YES" : " ";
    print_line(line);
  }
}
