#pragma once
// "-open": recognises a host file by its content and reads it into the disk.
#include <list>
#include <string>

#include "core/command.h"

class command_open : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;

  void exec(std::string name);

  // Content tests. Each answers 1 for "mine" and 0 for "not mine"; it prints
  // only when the file cannot be opened, so "-open" can go on to the next
  // form quietly.
  int is_dsk(std::string name);
  int is_img(std::string name);
  int is_tap(std::string name);

  // Readers; each prints its own success or failure line.
  void open_dsk(std::string name);
  void open_img(std::string name);
  void open_tap(std::string name);

  // Host file size in bytes, whole; -1 when unreadable, 0 for a folder.
  long fsize(std::string name);
};
