#pragma once
// "-read": copies one file of the disk to a host file, TOS header included.
#include <functional>
#include <list>
#include <string>

#include "core/catalogue.h"
#include "host/save_result.h"

// Where the single-file writers put what they make: the bytes of a file for
// its host name, or a line about a file that is not written. A host name
// from a damaged catalogue may name no file (".", "..", empty, a zero byte):
// the host writers refuse it with the cannot-create line.
class read_sink {
 public:
  virtual void line(const std::string& text) = 0;
  virtual void file(const tos_file& f, const std::string& name_to, const std::string& data) = 0;

 protected:
  ~read_sink() = default;
};

// "-read" and "-sread": each file written at once and its line printed.
class host_sink final : public read_sink {
 public:
  void line(const std::string& text) override;
  void file(const tos_file& f, const std::string& name_to, const std::string& data) override;
};

// A single-file writer: the file's bytes, for the host name, to the sink.
using file_writer = std::function<void(const tos_file&, const std::string&, read_sink&)>;

// The line for the host file of a file read out, written or not.
std::string read_result_line(const save_result& r, const std::string& tos_name, const std::string& name_to);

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
  void exec(const tos_file& file, std::string name_to, read_sink& to);

 protected:
  // The steps of "-read" and "-sread"; only the writer differs.
  void read_one(const std::list<std::string>& params, const file_writer& write);
  // Bytes skip .. size-1 of the file's unit chain into out; false (after the
  // "E : " line) when a unit that holds some of them lies outside the disk.
  static bool collect(const tos_file& file, int skip, std::string& out, read_sink& to);
};
