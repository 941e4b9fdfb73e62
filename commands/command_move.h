#pragma once
// "-move": renames a file or moves it to another folder.
#include <list>
#include <string>

#include "core/command.h"

class command_move : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_move() override;
};
