#pragma once
// "-save": writes the disk under the name that "-new" generated.
#include <list>
#include <map>
#include <string>
#include <utility>

#include "core/command.h"

class command_save : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;

 private:
  // The files this run has saved, by name, with the device and inode they
  // had when written: only these may be replaced by a later "-save".
  std::map<std::string, std::pair<unsigned long long, unsigned long long>> written_;
  bool own(const std::string& name) const;
  void remember(const std::string& name);
};
