#pragma once
// "-read": copies one file of the disk to a host file, TOS header included.
#include <functional>
#include <list>
#include <string>

#include "core/command_info.h"

class command_read : public command_info {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_read() override;

  // First entry of files with exactly this display name (and, for dir >= 0,
  // in that folder) copied into f; 1 found, 0 not found.
  int find_file(tos_file& f, std::string name, int dir);
  // The raw writer.
  void exec(tos_file& file, std::string name_to);

 protected:
  using writer = std::function<void(tos_file&, const std::string&)>;
  // The steps of "-read" and "-sread"; only the writer differs.
  void read_one(const std::list<std::string>& params, const writer& write);
  // The steps of "-export" and "-sexport".
  void export_all(const std::list<std::string>& params, const writer& write);
  // Bytes skip .. size-1 of the file's unit chain into out; false (after the
  // "E : " line) when a unit that holds some of them lies outside the disk.
  static bool collect(const tos_file& file, int skip, std::string& out);
  // Prints a line, or keeps it for the end of an export in progress.
  static void report(const std::string& line);
  // Writes the bytes as the host file and prints the result line (during an
  // export: keeps them for the export's one write at its end).
  static void save(const tos_file& file, const std::string& name_to, const std::string& data);
};
