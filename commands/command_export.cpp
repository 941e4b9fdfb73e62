/*
 * Exports every file of the disk with its TOS header kept. The catalogue is read first, then
 * export_files hands each file to command_read's raw writer with its batching sink.
 */
#include "commands/command_export.h"

#include "commands/export_files.h"

int command_export::min_params() { return 0; }
int command_export::max_params() { return 1; }
command_export::~command_export() = default;

void command_export::help() {
  print_line(" -export [<directory>]");
  print_line("\tExtract all files from image to current or given folder.");
}

void command_export::exec(std::list<std::string> params) {
  dir_import();
  export_files(params, files,
               [this](const tos_file& f, const std::string& n, read_sink& to) { command_read::exec(f, n, to); });
}
