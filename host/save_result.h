#pragma once
// What became of a host file a writer was asked to write, and the line that
// tells the user. A save_result is what the writers hand to the rest of the
// tool; like every result of host/ it must be looked at ([[nodiscard]]).
#include <sys/types.h>

#include <string>
#include <vector>

#include "host/result.h"

// The file a save wrote, as it stood once it had its name.
struct host_file_id {
  dev_t dev = 0;
  ino_t ino = 0;
};

// The identity of an open file.
host_result<host_file_id> file_id_of(int fd);

// What a writer may replace: only the file that this run wrote there, by
// its identity and by every byte it holds.
struct own_file {
  host_file_id id;
  std::vector<unsigned char> bytes;
  // Whether a file of this identity, holding NOW, is that file.
  bool is(const host_file_id& other, const std::vector<unsigned char>& now) const {
    return other.dev == id.dev && other.ino == id.ino && now == bytes;
  }
};

enum class save_status {
  ok,
  taken,          // the name holds a file that may not be replaced; nothing was written
  cannot_create,  // the file cannot be created or opened for writing; nothing was written
  write_failed,   // writing or flushing failed; the old file stays as it was
  locked,         // another process held the file locked all the while; nothing was written
  torn,           // writing failed and the old bytes could not be put back
  not_flushed,    // the file has its new bytes and name, but its folder failed to flush
};

struct [[nodiscard]] save_result {
  save_status status = save_status::ok;
  int error = 0;         // errno of a failure, 0 when unknown
  host_file_id written;  // the file written, when it has the new bytes (zeros where unknown)
  // The hidden copy of the old bytes where one stays: torn, if one was made,
  // or one that could not be removed (copy_error, its errno).
  std::string copy;
  int copy_error = 0;
  // " (reason)" for a failure with a known errno, empty otherwise.
  std::string reason() const;
  // The file holds the new bytes under its name (its folder may not be flushed).
  bool has_new_bytes() const { return status == save_status::ok || status == save_status::not_flushed; }
};

// A result that is a failure of kind S with errno ERROR.
save_result save_failure(save_status s, int error);

// The words of one writer's lines.
struct save_words {
  std::string name;           // the file as the user named it
  std::string saved;          // the success line
  std::string cannot_create;  // the line when the file cannot be created or opened
};

// The line for a save result, for every writer; a copy of the old bytes that
// could not be removed gets a line of its own after it.
std::string save_line(const save_result& r, const save_words& w);
