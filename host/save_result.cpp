/*
 * Turns what became of a save into the text shown to the user, and gives the device and inode that
 * fill a result's written field. reason() adds strerror text only for a known errno. save_line
 * picks one line by status, then appends a second line when a leftover copy of old bytes could not
 * be removed.
 */
#include "host/save_result.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

// The identity is fstat's device and inode; a failing fstat gives its errno.
host_result<host_file_id> file_id_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return host_failure<host_file_id>(errno);
  return host_value(host_file_id{st.st_dev, st.st_ino});
}

save_result save_failure(save_status s, int error) {
  save_result r;
  r.status = s;
  r.error = error;
  return r;
}

std::string save_result::reason() const {
  if (error == 0) return "";
  return std::string(" (") + std::strerror(error) + ")";
}

namespace {

std::string result_line(const save_result& r, const save_words& w) {
  switch (r.status) {
    case save_status::ok:
      return w.saved;
    case save_status::taken:  // only a new file is refused for its name
    case save_status::cannot_create:
      return w.cannot_create;
    case save_status::write_failed:
      return "E : cannot write file " + w.name + r.reason();
    case save_status::locked:
      return "E : cannot write file " + w.name + " (locked by another process)";
    case save_status::torn:
      return "E : cannot write file " + w.name + r.reason() +
             (r.copy.empty() ? "; its old bytes could not be put back" : "; its old bytes are kept in " + r.copy);
    case save_status::not_flushed:
      return "E : file " + w.name + " written, but its folder could not be flushed" + r.reason();
  }
  // Reached only for a status outside the enumerators, which is worded as cannot_create.
  return w.cannot_create;
}

}  // namespace

std::string save_line(const save_result& r, const save_words& w) {
  std::string line = result_line(r, w);
  // A throwaway result is built only to reuse reason() on copy_error; its status does not matter.
  if (r.copy_error != 0)
    line += "\nE : the copy of the old bytes of " + w.name + ", " + r.copy + ", could not be removed" +
            save_failure(r.status, r.copy_error).reason();
  return line;
}
