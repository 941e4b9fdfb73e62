#pragma once
// Puts the tool's shared state back to its start values, for tests and fuzz
// targets that run many command lines in one process.
#include <cstring>
#include <new>

#include "core/command.h"

inline void reset_shared_state() {
  command::current_format = img_format{};
  command::image.~tos_image();
  new (&command::image) tos_image();
  command::last_name.clear();
  std::memset(command::tos2ext, 0, sizeof command::tos2ext);
  command::current_side = 0;
}
