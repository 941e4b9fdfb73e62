#include "containers/command_saveas.h"

// The writers of each form are in img.cpp, dsk.cpp and tap.cpp.

int command_saveas::min_params() { return 1; }
int command_saveas::max_params() { return 1; }

void command_saveas::exec(std::list<std::string> params) { exec(std::string(params.front())); }

void command_saveas::exec(std::string name) {
  enum class form { dsk, edsk, img, raw, tap, none };
  const form f = name.ends_with(".dsk")   ? form::dsk
                 : name.ends_with("edsk") ? form::edsk
                 : name.ends_with(".img") ? form::img
                 : name.ends_with(".raw") ? form::raw
                 : name.ends_with(".tap") ? form::tap
                                          : form::none;
  if (f == form::none) {
    print_line("E : unknown file type : " + name);
    return;
  }
  // With no disk there is nothing to write, and any file written would be
  // one that no reader accepts, in place of what the name held.
  if (current_format.name.empty()) {
    print_line("E : no disk in memory; nothing saved.");
    return;
  }
  switch (f) {
    case form::dsk:
      save_dsk(name, 0);
      break;
    case form::edsk:
      save_dsk(name, 1);
      break;
    case form::img:
      save_img(name);
      break;
    case form::raw:
      save_raw(name);
      break;
    case form::tap:
      save_tap(name);
      break;
    case form::none:
      break;
  }
}

void command_saveas::help() {
  print_line(" -saveas <filename.[img|edsk|dsk|tap]>");
  print_line("\tSave current image to given file.");
}

