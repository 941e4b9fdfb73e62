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
  // A file this run has saved: which disk of the run it holds, which file
  // it is and every byte of it.
  struct saved_disk {
    unsigned long disk = 0;
    own_file file;
  };
  // By name. A later "-save" of the same disk may replace its own file, and
  // only while no one has changed it; another disk's file counts as taken.
  std::map<std::string, saved_disk> written_;
};
