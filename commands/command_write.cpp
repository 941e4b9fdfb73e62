/*
 * Copies a host file into the disk. exec takes the host path and a disk name, which defaults to
 * the part after the last slash. Four steps then run in order: size check, key check, read, and
 * store as a new file or a replacement. Each step that fails ends the write after its own error
 * line.
 */
#include "commands/command_write.h"

#include <vector>

#include "host/file.h"

int command_write::min_params() { return 1; }
int command_write::max_params() { return 2; }
command_write::~command_write() = default;

void command_write::help() {
  print_line(" -write <filename> [<tosname>]");
  print_line("\tWtite a single local file to image.");
}

long command_write::fsize(std::string name) {
  const host_result<host_entry> e = host_file_size(name);
  if (!e) return -1;
  // A fifo, device or socket holds no bytes of its own: it is never opened.
  return e->what == host_entry::kind::regular ? e->size : 0;
}

std::string command_write::msg_doesnt_exist(const std::string& osname) {
  return "E : file " + quoted(osname) + " doesn't exist.";
}

void command_write::exec(std::list<std::string> params) {
  std::string osname = params.front();
  std::string tosname;
  if (params.size() > 1) {
    tosname = *std::next(params.begin());
  } else {
    std::size_t slash = osname.rfind('/');
    // "games/PONG.B" gives "PONG.B"; a path without a slash is used whole.
    tosname = slash == std::string::npos ? osname : osname.substr(slash + 1);
  }
  exec(osname, tosname);
}

void command_write::exec(std::string osname, std::string tosname) {
  const long size = fsize(osname);
  std::string iname;
  std::vector<unsigned char> data;
  // Because of short-circuiting, each step runs only when every earlier step passed, so the image
  // is touched only after the data has been read.
  if (!size_allowed(osname, size) || !writable_key(tosname, iname) || !read_data(osname, size, data) ||
      !store(osname, iname, data))
    return;
  std::string tos_shown = tosname;
  os_to_tos(tos_shown);
  print_line("o : file " + quoted(osname) + " saved as " + quoted(tos_shown));
}

bool command_write::size_allowed(const std::string& osname, long size) {
  if (size > max_size) {
    print_line("E : file too big ( " + quoted(osname) + " is " + std::to_string(size) +
               " bytes long.)");
    return false;
  }
  // Zero covers an empty file and, through fsize, a folder, fifo, device or socket. A -1 passes
  // this check and is refused by read_data.
  if (size == 0) {
    print_line(msg_doesnt_exist(osname));
    return false;
  }
  return true;
}

bool command_write::writable_key(const std::string& tosname, std::string& iname) {
  if (!typed_key(tosname, iname)) return false;
  if (is_folder_key(iname)) {
    print_line("E : cannot write a file under a folder name " + quoted(tosname) + ".");
    return false;
  }
  // The folder key is the first nine characters of the file key plus "DIR", so a file and a folder
  // with that stem are kept from coexisting.
  if (image.dir_exists(iname.substr(0, 9) + "DIR")) {
    print_line("E : Directory and file cannot share the name.");
    return false;
  }
  return true;
}

bool command_write::read_data(const std::string& osname, long size, std::vector<unsigned char>& data) {
  host_result<std::vector<unsigned char>> read;
  // At most max_size bytes are read, even if the file grew after fsize measured it.
  if (size >= 0) read = read_host_file(osname, static_cast<std::size_t>(max_size));
  if (size < 0 || !read) {
    print_line("E : cannot open file " + shown(osname));
    return false;
  }
  data = std::move(*read);
  // A short read leaves the missing bytes zero.
  data.resize(static_cast<std::size_t>(size), 0);
  return true;
}

bool command_write::store(const std::string& osname, const std::string& iname,
                          const std::vector<unsigned char>& data) {
  const long size = static_cast<long>(data.size());
  // create_file counts as success only when it returns 1.
  if (!image.file_exists(iname)) return image.create_file(iname, data.data(), size) == 1;
  if (!image.replace_file(iname, data.data(), size)) return false;
  print_line("o : old file " + shown(osname) + " was deleted.");
  return true;
}
