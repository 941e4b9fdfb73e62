#include "commands/command_export.h"

int command_export::min_params() { return 0; }
int command_export::max_params() { return 1; }
command_export::~command_export() = default;

void command_export::help() {
  print_line(" -export [<directory>]");
  print_line("\tExtract all files from image to current or given folder.");
}

void command_export::exec(std::list<std::string> params) {
  export_all(params, [this](tos_file& f, const std::string& n) { command_read::exec(f, n); });
}
