#include "commands/command_read.h"

#include <algorithm>
#include <vector>

#include "core/host_file.h"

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
    if (dir >= 0 && t.parentID != dir) continue;
    f = t;
    return 1;
  }
  return 0;
}

void command_read::exec(std::list<std::string> params) {
  read_one(params, [this](tos_file& f, const std::string& n) { command_read::exec(f, n); });
}

void command_read::read_one(const std::list<std::string>& params, const writer& write) {
  const std::string& first = params.front();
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
  if (filter > 15) {
    print_line("E : Invalid dir number " + std::to_string(filter) + ". (15 max)");
    return;
  }
  dir_import();
  tos_file file(0, "", std::vector<unsigned char>(16, 0).data(), 0, 0, 0);
  if (!find_file(file, search, filter)) {
    print_line("E : File not found.");
    return;
  }
  tos_to_os(name_to);
  write(file, name_to);
}

void command_read::exec(tos_file& file, std::string name_to) {
  std::string data;
  if (!collect(file, 0, data)) return;
  save(file, name_to, data);
}

bool command_read::collect(const tos_file& file, int skip, std::string& out) {
  const int bad = file_bytes(file, skip, out);
  if (bad < 0) return true;
  report("E : damaged file " + file.name + ": unit " + std::to_string(bad) + " lies outside the disk.");
  return false;
}

namespace {
// A host name must name exactly the file that the line prints, inside its
// folder: names from a catalogue may be ".", "..", empty or hold a zero byte.
bool safe_host_name(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  std::size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return !last.empty() && last != "." && last != "..";
}

// The line for a host file that was or was not written.
std::string result_line(const save_result& r, const std::string& tos_name, const std::string& name_to) {
  return save_line(r, {name_to, "o : File " + tos_name + " saved as " + name_to, "E : cannot open file " + name_to + " !"});
}

std::string qualified_name(const tos_file& f) {
  return f.parentID != 0 ? std::to_string(f.parentID) + ":" + f.name : f.name;
}

// An export in progress: its host files are written together at the end and
// its lines are printed then, in order.
struct export_session {
  struct item {
    std::string line;      // a line as it stands, or
    std::size_t file = 0;  // the index of a file in the batch
    bool is_file = false;
    std::string tos_name, name_to;
  };
  host_file_batch batch;
  std::vector<std::string> written;  // the file of each batch entry, as N:name
  std::vector<item> items;
};

export_session* session = nullptr;
}  // namespace

void command_read::report(const std::string& line) {
  if (session) {
    export_session::item it;
    it.line = line;
    session->items.push_back(std::move(it));
  } else {
    print_line(line);
  }
}

void command_read::save(const tos_file& file, const std::string& name_to, const std::string& data) {
  if (!safe_host_name(name_to)) {
    report(result_line(save_failure(save_status::cannot_create, 0), file.name, name_to));
    return;
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (!session) {
    print_line(result_line(save_host_file(name_to, bytes, data.size()), file.name, name_to));
    return;
  }
  // Two files of one export never share a host file, whether by name, by a
  // link or as hard links of one file.
  if (auto holder = session->batch.add(name_to, std::vector<unsigned char>(bytes, bytes + data.size()))) {
    report("E : File " + qualified_name(file) + " not saved: " + name_to + " already holds file " +
           session->written[*holder] + ".");
    return;
  }
  session->written.push_back(qualified_name(file));
  export_session::item it;
  it.is_file = true;
  it.file = session->batch.size() - 1;
  it.tos_name = file.name;
  it.name_to = name_to;
  session->items.push_back(std::move(it));
}

void command_read::export_all(const std::list<std::string>& params, const writer& write) {
  std::string folder = ".";
  if (!params.empty()) {
    folder = params.front();
    if (std::string why; !host_make_folder(folder, why)) {
      print_line("E : cannot create folder " + folder + why);
      return;
    }
  }
  dir_import();
  export_session run;
  session = &run;
  for (tos_file& f : files) {
    std::string name = f.name;
    tos_to_os(name);
    if (f.parentID != 0) name = std::to_string(f.parentID) + "_" + name;
    write(f, folder + "/" + name);
  }
  session = nullptr;
  const std::vector<save_result> results = run.batch.commit();
  for (const export_session::item& it : run.items)
    print_line(it.is_file ? result_line(results[it.file], it.tos_name, it.name_to) : it.line);
  print_line("O : all files exported to  folder '" + folder + "'");
}
