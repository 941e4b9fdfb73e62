#include "containers/command_save.h"

#include "containers/command_saveas.h"

int command_save::min_params() { return 0; }
int command_save::max_params() { return 0; }

void command_save::exec(std::list<std::string>) {
  command_saveas saveas;
  saveas.exec(std::string(last_name));
}

void command_save::help() {
  print_line(" -save");
  print_line("\tSave current image back to file.");
}
