/*
 * Writes a volume header with the given name and type DIR into directory entry 0 of the current
 * side, so only that side is renamed.
 */
#include "containers/command_rename.h"

int command_rename::min_params() { return 1; }
int command_rename::max_params() { return 1; }

void command_rename::exec(std::list<std::string> params) { exec(std::string(params.front())); }

void command_rename::exec(std::string name) {
  tos_dir header(volume_mark, name, "DIR", 0, 0, 0, 0, 0, static_cast<unsigned char>(0));
  image.set_dir(0, header);
  print_line("o : name changed to <" + name + ">");
}

void command_rename::help() {
  print_line(" -rename <dirname>");
  print_line("\tChange disk name.");
}
