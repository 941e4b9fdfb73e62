#include "commands/command_sread.h"

int command_sread::min_params() { return 1; }
int command_sread::max_params() { return 2; }
command_sread::~command_sread() = default;

void command_sread::help() {
  print_line(" -sread <tosname> [<filename>]");
  print_line("\tStrip header from a single tos file and save it to local file.");
}

void command_sread::exec(std::list<std::string> params) {
  read_one(params, [this](tos_file& f, const std::string& n) { command_sread::exec(f, n); });
}

void command_sread::exec(tos_file& file, std::string name_to) {
  int skip = 0;
  // An empty file has nothing to test and nothing to read.
  if (!file.au.empty() && file.size > 0) {
    const unsigned char u = file.au[0];
    if (!image.au_valid(u)) {
      report("E : damaged file " + file.name + ": unit " + std::to_string(u) +
                 " lies outside the disk.");
      return;
    }
    const unsigned char* h = image.tos_au(u);
    const int hlen = h[0] == 0 ? 7 : 5;
    const int len = h[0] == 0 ? h[3] + 256 * h[4] : h[1] + 256 * h[2];
    if (hlen + len == file.size) skip = hlen;
  }
  std::string data;
  if (!collect(file, skip, data)) return;
  save(file, name_to, data);
}
