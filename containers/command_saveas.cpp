#include "containers/command_saveas.h"

// The writers of each form are in img.cpp, dsk.cpp and tap.cpp.

int command_saveas::min_params() { return 1; }
int command_saveas::max_params() { return 1; }

void command_saveas::exec(std::list<std::string> params) { exec(std::string(params.front())); }

void command_saveas::exec(std::string name) {
  // With no disk there is nothing to write, and any file written would be
  // one that no reader accepts, in place of what the name held.
  if (current_format.name.empty()) {
    print_line("E : no disk in memory; nothing saved.");
    return;
  }
  if (name.ends_with(".dsk")) {
    save_dsk(name, 0);
  } else if (name.ends_with("edsk")) {
    save_dsk(name, 1);
  } else if (name.ends_with(".img")) {
    save_img(name);
  } else if (name.ends_with(".raw")) {
    save_raw(name);
  } else if (name.ends_with(".tap")) {
    save_tap(name);
  } else {
    print_line("E : unknown file type : " + name);
  }
}

void command_saveas::help() {
  print_line(" -saveas <filename.[img|edsk|dsk|tap]>");
  print_line("\tSave current image to given file.");
}

