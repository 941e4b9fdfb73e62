#pragma once
// "-rename": writes the disk name (the volume header of the current side).
#include <list>
#include <string>

#include "core/command.h"

class command_rename : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;

  void exec(std::string name);
};
