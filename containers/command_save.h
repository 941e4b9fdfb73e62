#pragma once
// "-save": writes the disk under the name that "-new" generated.
#include <list>
#include <string>

#include "core/command.h"

class command_save : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
};
