/*
 * Copies one disk file to the host as "-read" does, but without its TOS header, reusing read_one
 * and collect from command_read.
 */
#include "commands/command_sread.h"

#include "core/tos_header.h"

int command_sread::min_params() { return 1; }
int command_sread::max_params() { return 2; }
command_sread::~command_sread() = default;

void command_sread::help() {
  print_line(" -sread <tosname> [<filename>]");
  print_line("\tStrip header from a single tos file and save it to local file.");
}

void command_sread::exec(std::list<std::string> params) {
  read_one(params,
           [this](const tos_file& f, const std::string& n, read_sink& to) { command_sread::exec(f, n, to); });
}

void command_sread::exec(const tos_file& file, std::string name_to, read_sink& to) {
  int skip = 0;
  // An empty file has no header to test; a first unit outside the disk is
  // reported by collect.
  if (const unsigned char* h = file.size > 0 ? first_unit(file) : nullptr) {
    const tos_header t = read_tos_header(h);
    // Only a header that fills the file is stripped. Otherwise skip stays 0 and the file is copied
    // whole, header bytes included.
    if (t.fills(file.size)) skip = static_cast<int>(t.header_bytes());
  }
  std::string data;
  if (collect(file, skip, data, to)) to.file(file, name_to, data);
}
