#pragma once
// "-import": every entry of one host folder through "-write".
#include <list>
#include <string>

#include "commands/command_write.h"

class command_import : public command_write {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_import() override;
};
