// Placeholder for the TAP form until the tape reader and writer land.
#include "containers/command_open.h"
#include "containers/command_saveas.h"

int command_open::is_tap(std::string) { return 0; }

void command_open::open_tap(std::string) {}

void command_saveas::save_tap(std::string name) { print_line("E : unknown file type : " + name); }
