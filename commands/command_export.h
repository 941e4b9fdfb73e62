#pragma once
// "-export": every file of the disk into one host folder.
#include <list>
#include <string>

#include "commands/command_read.h"

class command_export : public command_read {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_export() override;
};
