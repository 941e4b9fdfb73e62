/*
 * Copies one disk file to the host. read_one splits off an optional "N:" folder prefix, finds the
 * file in the catalogue, converts the target name and passes the file to a writer along with a
 * host_sink. The writers gather the bytes through collect and give them to the sink, which saves
 * them and prints the result line.
 */
#include "commands/command_read.h"

#include <iterator>
#include <vector>

#include "host/file.h"

int command_read::min_params() { return 1; }
int command_read::max_params() { return 2; }
command_read::~command_read() = default;

void command_read::help() {
  print_line(" -read <tosname> [<filename>]");
  print_line("\tSave a single tos file to local file.");
}

int command_read::find_file(tos_file& f, std::string name, int dir) {
  for (const tos_file& t : files) {
    if (t.name != name) continue;
    // A negative dir matches any folder, so without a prefix the first file of that name in any
    // folder is taken.
    if (dir >= 0 && t.parentID != dir) continue;
    f = t;
    return 1;
  }
  return 0;
}

void command_read::exec(std::list<std::string> params) {
  read_one(params,
           [this](const tos_file& f, const std::string& n, read_sink& to) { command_read::exec(f, n, to); });
}

void command_read::read_one(const std::list<std::string>& params, const file_writer& write) {
  const std::string& first = params.front();
  // Without a second parameter the host name starts as the whole first parameter, prefix included,
  // before tos_to_os converts it.
  std::string name_to = params.size() > 1 ? *std::next(params.begin()) : first;
  int filter = -1;
  std::string search = first;
  std::size_t colon = first.find(':');
  if (colon != std::string::npos) {
    std::optional<int> n = parse_int(first.substr(0, colon));
    if (!n) {
      print_line(msg_bad_folder_prefix(first));
      return;
    }
    filter = *n;
    search = first.substr(colon + 1);
  }
  if (filter > max_folder_id) {
    print_line("E : Invalid dir number " + std::to_string(filter) + ". (15 max)");
    return;
  }
  dir_import();
  // Built only as a target that find_file copies the found entry over.
  tos_file file(0, "", std::vector<unsigned char>(extent_units, 0).data(), 0, 0, 0);
  if (!find_file(file, search, filter)) {
    print_line("E : File not found.");
    return;
  }
  tos_to_os(name_to);
  host_sink to;
  write(file, name_to, to);
}

void command_read::exec(const tos_file& file, std::string name_to, read_sink& to) {
  std::string data;
  // Nothing is skipped, so the header stays in the output. When collect fails, its line has
  // already gone to the sink and no file is written.
  if (collect(file, 0, data, to)) to.file(file, name_to, data);
}

bool command_read::collect(const tos_file& file, int skip, std::string& out, read_sink& to) {
  const int bad = file_bytes(file, skip, out);
  // file_bytes returns a negative value on success; otherwise it returns the index of the unit
  // outside the disk, which the message shows.
  if (bad < 0) return true;
  to.line("E : damaged file " + quoted(file.name) + ": unit " + std::to_string(bad) + " lies outside the disk.");
  return false;
}

std::string read_result_line(const save_result& r, const std::string& tos_name, const std::string& name_to) {
  // The host names of an export, and so its hidden copy, are made from the disk's.
  save_result seen = r;
  seen.copy = shown(r.copy);
  const std::string to = shown(name_to);
  return save_line(seen, {to, "o : File " + shown(tos_name) + " saved as " + to, "E : cannot open file " + to + " !"});
}

void host_sink::line(const std::string& text) { print_line(text); }

void host_sink::file(const tos_file& f, const std::string& name_to, const std::string& data) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
  print_line(read_result_line(save_host_file(name_to, bytes, data.size()), f.name, name_to));
}
