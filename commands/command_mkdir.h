/*
 * Declares the command with a one-name exec, which the list exec calls for each parameter.
 */
#pragma once
// "-mkdir": creates folders.
#include <list>
#include <string>

#include "core/command.h"

class command_mkdir : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_mkdir() override;

  void exec(std::string name);
};
