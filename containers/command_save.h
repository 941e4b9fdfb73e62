#pragma once
// "-save": writes the disk under the name that "-new" generated.
#include <list>
#include <map>
#include <string>

#include "core/command.h"
#include "core/host_file.h"

class command_save : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;

 private:
  // The files this run has saved, by name, as they stood when written: only
  // these may be replaced by a later "-save".
  std::map<std::string, host_file_id> written_;
  bool own(const std::string& name) const;
};
