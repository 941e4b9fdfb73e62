#include "commands/command_import.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/file.h"

int command_import::min_params() { return 1; }
int command_import::max_params() { return 1; }
command_import::~command_import() = default;

void command_import::help() {
  print_line(" -import <directory>");
  print_line("\tPut all files from folder into root directory of image.");
  print_line("\t(without creating TOS headers! No subfolders!)");
}

void command_import::exec(std::list<std::string> params) {
  const std::string folder = params.front();
  // One refusal for the whole folder, and no summary that claims an import.
  if (!image.takes_new_records()) return;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(folder.c_str()), ::closedir);
  if (!d) {
    print_err_line(std::strerror(errno));
    print_line("E : Cannot open folder " + quoted(folder) + ".");
    return;
  }
  while (const dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    // A fifo, device or socket is passed over as a folder is, unopened.
    if (host_is_special(path)) {
      print_line(msg_doesnt_exist(path));
      continue;
    }
    command_write::exec(std::list<std::string>{path});
  }
  d.reset();
  print_line("O : all files from " + quoted(folder) + " were imported.");
}
