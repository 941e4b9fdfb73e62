#pragma once
// "-sexport": every file of the disk into one host folder, TOS headers left out.
#include <list>
#include <string>

#include "commands/command_sread.h"

class command_sexport : public command_sread {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_sexport() override;
};
