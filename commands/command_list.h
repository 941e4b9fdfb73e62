#pragma once
// "-list": the folder tree with every file's TOS header decoded.
#include <list>
#include <string>

#include "core/catalogue.h"

class command_list : public command_info {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_list() override;

 protected:
  void list_dirs(int id, unsigned long lev);
  void list_files(int id, unsigned long lev);
};

// Display name order, byte by byte as unsigned values; a prefix goes first.
bool compare_display_name(const tos_file& a, const tos_file& b);
