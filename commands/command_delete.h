#pragma once
// "-delete": erases files, or folders with everything in them.
#include <list>
#include <string>

#include "core/command.h"

class command_delete : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_delete() override;

  void exec(std::string name);
};
