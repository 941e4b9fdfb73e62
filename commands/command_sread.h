#pragma once
// "-sread": copies one file of the disk to a host file without its TOS header.
#include <list>
#include <string>

#include "commands/command_read.h"

class command_sread : public command_read {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_sread() override;

  // The stripping writer: a valid TOS header is left out.
  void exec(const tos_file& file, std::string name_to, read_sink& to);
};
