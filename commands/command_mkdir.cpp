/*
 * Creates each named folder in turn, after one check that the image takes new records. Each name
 * becomes a key through typed_key, and when image.mkdir returns zero nothing is printed here.
 */
#include "commands/command_mkdir.h"

int command_mkdir::min_params() { return 1; }
int command_mkdir::max_params() { return 128; }
command_mkdir::~command_mkdir() = default;

void command_mkdir::help() {
  print_line(" -mkdir <tosname> [<tosname> ...]");
  print_line("\tCreate new folder(s).");
}

void command_mkdir::exec(std::list<std::string> params) {
  // One refusal for all the names, not one per name.
  if (!image.takes_new_records()) return;
  for (const std::string& p : params) exec(p);
}

void command_mkdir::exec(std::string name) {
  std::string key;
  if (!typed_key(name, key)) return;
  if (image.mkdir(key) != 0) print_line("O : directory " + quoted(" " + name + " ") + " created");
}
