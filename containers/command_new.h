#pragma once
// "-new": replaces the disk in memory by an empty disk of a named format.
#include <list>
#include <string>

#include "core/command.h"

class command_new : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
};
