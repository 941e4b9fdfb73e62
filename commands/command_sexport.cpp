/*
 * Exports every file of the disk with its TOS header stripped. After the catalogue is read,
 * export_files passes each file through command_sread's stripping writer and writes the whole
 * batch at the end.
 */
#include "commands/command_sexport.h"

#include "commands/export_files.h"

int command_sexport::min_params() { return 0; }
int command_sexport::max_params() { return 1; }
command_sexport::~command_sexport() = default;

void command_sexport::help() {
  print_line(" -sexport [<directory>]");
  print_line("\tStrip headers from all files and save them to current or given folder.");
  print_line("\t(disappointing, isn't it? ;)");
}

void command_sexport::exec(std::list<std::string> params) {
  dir_import();
  export_files(params, files,
               [this](const tos_file& f, const std::string& n, read_sink& to) { command_sread::exec(f, n, to); });
}
