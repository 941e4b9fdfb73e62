/*
 * Renames or moves one disk file. Both names go through typed_key, image.move runs only when both
 * give a key, and a nonzero result prints the confirmation.
 */
#include "commands/command_move.h"

int command_move::min_params() { return 2; }
int command_move::max_params() { return 2; }
command_move::~command_move() = default;

void command_move::help() {
  print_line(" -move <tosname> <tosname>");
  print_line("\tRename or move a file.");
}

void command_move::exec(std::list<std::string> params) {
  const std::string from = params.front();
  const std::string to = *std::next(params.begin());
  std::string kfrom, kto;
  if (!typed_key(from, kfrom) || !typed_key(to, kto)) return;
  if (image.move(kfrom, kto) != 0)
    print_line("o : " + quoted(from) + " moved to " + quoted(to) + ".");
}
