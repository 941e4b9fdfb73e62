#pragma once
// "-side": chooses the side of a double-sided disk that later commands use.
#include <list>
#include <string>

#include "core/command.h"

class command_side : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;

  void exec(int n);
};
