#pragma once
// "-save": writes the disk under the name that "-new" generated.
#include <list>
#include <map>
#include <string>

#include "core/command.h"
#include "host/file.h"

class command_save : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;

 private:
  // The files this run has saved, by name: which file and every byte of
  // it. Only these may be replaced by a later "-save", and only while no one
  // has changed them.
  std::map<std::string, own_file> written_;
};
