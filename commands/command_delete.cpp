/*
 * Deletes each named entry in turn. Each name becomes a catalogue key through typed_key, and
 * whether image.erase matched anything picks the deleted line or the not-found line.
 */
#include "commands/command_delete.h"

int command_delete::min_params() { return 1; }
int command_delete::max_params() { return 127; }
command_delete::~command_delete() = default;

void command_delete::help() {
  print_line(" -delete <tosname[.dir]> [<tosname[.dir]> ...] ");
  print_line("\tDelete file(s) or folder(s) from image.");
  print_line("\t(Subfolders included. No questions asked.)");
}

void command_delete::exec(std::list<std::string> params) {
  // A name that fails does not stop the names after it.
  for (const std::string& p : params) exec(p);
}

void command_delete::exec(std::string name) {
  std::string key;
  if (!typed_key(name, key)) return;
  if (image.erase(key) != 0)
    print_line("O : " + quoted(" " + name + " ") + " was deleted");
  else
    print_line("E : " + quoted(" " + name + " ") + " not found (wrong name? wrong folder?)");
}
