#pragma once
// "-saveas": writes the disk in memory in the form the name's ending chooses.
#include <list>
#include <string>
#include <vector>

#include "core/catalogue.h"

class command_saveas : public command_info {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;

  void exec(std::string name);

  void save_dsk(std::string name, int edsk);
  void save_img(std::string name);
  void save_raw(std::string name);
  void save_tap(std::string name);
  // The IMG file of the disk in memory, for a writer of its own ("-save");
  // false after the line that save_img would print.
  bool img_bytes(std::string name, std::vector<unsigned char>& out);
};
