/*
 * Parses the side number and, on a double-sided format, makes it current both in the image and in
 * current_side.
 */
#include "containers/command_side.h"

int command_side::min_params() { return 1; }
int command_side::max_params() { return 1; }

void command_side::exec(std::list<std::string> params) {
  const std::string& p = params.front();
  std::optional<int> n = parse_int(p);
  if (!n) {
    print_line(msg_bad_number(p));
    return;
  }
  exec(*n);
}

void command_side::exec(int n) {
  if (current_format.sides != 0) {
    // The disk model ignores other numbers; say so instead of claiming a change.
    if (n != 0 && n != 1) {
      print_line("E : side must be 0 or 1.");
      return;
    }
    image.set_side(n);
    current_side = n;
    print_line("o : side changed to " + std::to_string(n));
    return;
  }
  // A single-sided format accepts 0 silently, which -new relies on, and refuses any other number.
  if (n != 0) print_line("E : single side image.");
}

void command_side::help() {
  print_line(" -side <0|1>");
  print_line("\tChange disk side (tos140ds|tos4ds only)");
}
