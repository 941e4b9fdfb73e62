#pragma once
// The one write sequence behind every host file the tool writes, for one
// file or for many: stage each file (its bytes in a temporary file, or
// written in place), start the write-out of all and flush each, give each
// its name, then flush each folder that got a name once.
#include <cstddef>
#include <string>
#include <vector>

#include "host/path.h"
#include "host/save_result.h"

enum class write_mode {
  replace,   // whatever stands there
  new_only,  // nothing: the name must be free
  own,       // only the file this run wrote there
};

struct write_job {
  const std::string& name;
  const unsigned char* data;
  std::size_t n;
  write_mode mode = write_mode::replace;
  const own_file* own = nullptr;  // with write_mode::own
};

// Writes the jobs, a few open files at a time; a result for each, in order.
[[nodiscard]] std::vector<save_result> write_jobs(const std::vector<write_job>& jobs, folder_cache& folders);
