#include "containers/command_open.h"

#include "host/file.h"

// The recognisers, readers and writers of each form are in img.cpp, dsk.cpp
// and tap.cpp.

int command_open::min_params() { return 1; }
int command_open::max_params() { return 1; }

void command_open::exec(std::list<std::string> params) { exec(std::string(params.front())); }

void command_open::exec(std::string name) {
  if (is_dsk(name)) {
    open_dsk(name);
  } else if (is_img(name)) {
    open_img(name);
  } else if (is_tap(name)) {
    open_tap(name);
  } else {
    print_line("E : unknown file type : " + name);
  }
}

void command_open::help() {
  print_line(" -open <filename.[img|dsk|edsk]>");
  print_line("\tOpen an image.");
}

long command_open::fsize(std::string name) {
  const host_result<host_entry> e = host_file_size(name);
  // A fifo, device or socket is not read, as one whose status cannot be.
  if (!e || e->what == host_entry::kind::special) return -1;
  return e->size;  // 0 for a folder
}
