#pragma once
// The catalogue reader (folder list, file list, disk name) and "-info".
#include <list>
#include <string>
#include <vector>

#include "core/command.h"

// One file as the commands see it: its extents joined.
class tos_file {
 public:
  int parentID = 0;
  std::string name;  // display name, lower case, at most 12 bytes
  std::vector<unsigned char> au;  // unit numbers in file order, never 0
  int size = 0;                   // bytes
  int hidden = 0;
  int readonly = 0;

  tos_file(int parentID, std::string name, const unsigned char* units16, int size, int hidden,
           int readonly);
  void join(const unsigned char* units16, int s);
};

// One folder as the commands see it.
class dir_list {
 public:
  int parentID = 0;
  std::string name;  // 8 bytes as stored
  int id = 0;
  int hidden = 0;
  int readonly = 0;

  dir_list(std::string name, int parentID, int id, int hidden, int readonly);
};

bool compare_dir(const dir_list& a, const dir_list& b);
bool compare_file(const tos_dir& a, const tos_dir& b);

class command_info : public command {
 public:
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_info() override;

 protected:
  std::list<dir_list> dirs;
  std::list<tos_file> files;
  std::string root;

  int min_params() override;
  int max_params() override;

  // Rebuilds dirs, files and root from the current side; 1 when the side
  // has no volume header.
  int dir_import();
  void get_dirs(std::list<tos_dir>& tos, std::list<dir_list>& dir);
  void get_files(std::list<tos_dir>& tos, std::list<tos_file>& files);
  void print_dirs(std::list<dir_list>& dirs, int id, unsigned long lev);

 private:
  void print_dirs(std::list<dir_list>& dirs, int id, unsigned long lev,
                  std::vector<const dir_list*>& shown, std::vector<int>& entered);
};

// The display name of a record: trimmed name, ".", trimmed extension, at most
// 12 bytes, lower case.
std::string display_name(const std::string& name8, const std::string& ext3);
