#pragma once
// "-write": copies one host file into the disk, replacing a file of the same name.
#include <list>
#include <string>
#include <vector>

#include "core/catalogue.h"

class command_write : public command_info {
 public:
  // Largest host file taken: the data area of the largest format.
  static constexpr long max_size = 634880;

  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_write() override;

  void exec(std::string osname, std::string tosname);
  // Host file size in bytes, whole; -1 when unreadable, 0 for a folder, a
  // fifo, a device or a socket.
  long fsize(std::string name);

 protected:
  // The line for a host entry with nothing to read: an empty file, a folder,
  // a fifo, device or socket.
  static std::string msg_doesnt_exist(const std::string& osname);

 private:
  // The steps of exec(osname, tosname); each false is after its "E : " line.
  static bool size_allowed(const std::string& osname, long size);
  // The key of the typed name, when a file may be written under it: no
  // folder key, no folder of that name.
  static bool writable_key(const std::string& tosname, std::string& iname);
  static bool read_data(const std::string& osname, long size, std::vector<unsigned char>& data);
  // A new file, or the old one replaced only when the new data fit.
  static bool store(const std::string& osname, const std::string& iname, const std::vector<unsigned char>& data);
};
