#include "commands/command_mkdir.h"

int command_mkdir::min_params() { return 1; }
int command_mkdir::max_params() { return 128; }
command_mkdir::~command_mkdir() = default;

void command_mkdir::help() {
  print_line(" -mkdir <tosname> [<tosname> ...]");
  print_line("\tCreate new folder(s).");
}

void command_mkdir::exec(std::list<std::string> params) {
  for (const std::string& p : params) exec(p);
}

void command_mkdir::exec(std::string name) {
  std::optional<std::string> key = os_to_internal(name);
  if (!key) {
    print_line(msg_bad_folder_prefix(name));
    return;
  }
  if (image.mkdir(*key) != 0) print_line("O : directory \xC2\xAB " + name + " \xC2\xBB created");
}
