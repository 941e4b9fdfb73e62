#pragma once
// The catalogue reader: the folder list, the file list and the disk name of
// the current side, as every command that works on files sees them, and
// the reading of a file's bytes through its units. Its class command_info is
// also the "-info" command, whose report is in command_info.cpp.
#include <functional>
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

// One folder as the commands see it (one folder, not a list of them).
class dir_list {
 public:
  int parentID = 0;
  std::string name;  // 8 bytes as stored
  int id = 0;
  int hidden = 0;
  int readonly = 0;

  dir_list(std::string name, int parentID, int id, int hidden, int readonly);
};

// Names compare byte by byte as unsigned values, a prefix first: the order of
// std::string's own comparison.
// Folder order: parent folder, then name.
bool compare_dir(const dir_list& a, const dir_list& b);
// Extent order: name and extension, then parent byte, then extent number.
bool compare_file(const tos_dir& a, const tos_dir& b);

class command_info : public command {
 public:
  // One folder of a walk: its depth, and whether the walk goes on into it.
  using folder_visit = std::function<void(const dir_list& d, unsigned long lev, bool enters)>;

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

  // The folder tree below id, depth-first, siblings in list order: visit is
  // called for each folder, then the walk goes into it. Each folder is
  // visited once and each ID entered once (enters is false for an ID seen
  // before), so the walk ends on any catalogue: loops of parents, a folder
  // with ID 0 or one that is its own parent.
  static void walk_dirs(const std::list<dir_list>& dirs, int id, unsigned long lev, const folder_visit& visit);
};

// The display name of a record: trimmed name, ".", trimmed extension, at most
// 12 bytes, lower case.
std::string display_name(const std::string& name8, const std::string& ext3);

// The first bytes of a file in the disk in memory: the start of its first
// unit; null when it has no unit or that unit lies outside the disk.
const unsigned char* first_unit(const tos_file& f);
// Bytes skip .. size-1 of a file from its unit chain, in order, into out:
// a whole unit while that many remain, then the rest from the next one. A
// chain shorter than the size gives fewer bytes. -1 when no unit needed lies
// outside the disk, else the number of the first that does (out then holds
// the bytes before it).
int file_bytes(const tos_file& f, long skip, std::string& out);
