#pragma once
// "-export" and "-sexport": every file of the disk into one host folder. The
// files are read first and written together at the end, and no file of an
// export replaces a host file that another file of the same export wrote.
#include <list>
#include <string>

#include "commands/command_read.h"

// Where a file of an export goes: FOLDER/name, the name as a host name with
// the prefix N_ for a file of folder N.
std::string export_path(const std::string& folder, const tos_file& f);

// Writes each of the files (the catalogue just read) through the single-file
// writer into the folder that the parameters name, created first, or the
// current one; then prints each file's line, in order, and the summary.
void export_files(const std::list<std::string>& params, const std::list<tos_file>& files, const file_writer& write);
