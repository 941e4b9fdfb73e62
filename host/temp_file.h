#pragma once
// A temporary file: made in a folder, written, flushed, then kept under a
// new name, over a name, or under a hidden name of its own (the copy of an
// in-place write). Until it is kept it is removed when it goes out of scope.
//
// Where the host has unnamed files it has no name at all until it is kept,
// so a killed run leaves nothing. Elsewhere it lives under a hidden name
// ".BASE~xxxxxx" beside BASE, which a killed run can leave. Failures as in
// host/result.h.
#include <sys/types.h>

#include <string>

#include "host/path.h"
#include "host/result.h"

class temp_file {
 public:
  temp_file() = default;
  temp_file(temp_file&& o) noexcept;
  temp_file& operator=(temp_file&& o) noexcept;
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  ~temp_file() { discard(); }

  // A new temporary file in FOLDER for an entry named BASE, with permission
  // bits MODE (less the umask); a failure when the folder takes no new file.
  static host_result<temp_file> make(folder_ref folder, const std::string& base, mode_t mode);

  explicit operator bool() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  // Its current name in its folder: empty while it has none.
  const std::string& name() const { return name_; }

  // Gives it the name BASE, which must not exist: EEXIST when it does, and
  // nothing is replaced. 0 or an errno; kept on success.
  [[nodiscard]] int keep_as_new();
  // Gives an unnamed file the hidden name that a rename over BASE starts
  // from; nothing for a named one. 0 or an errno.
  [[nodiscard]] int ready_to_rename();
  // Renames it over BASE, replacing what stands there, ready_to_rename()
  // first where that was not done. 0 or an errno (the caller may fall back
  // on writing in place); kept on success.
  [[nodiscard]] int keep_over();
  // Gives it a fresh hidden name ".BASE~xxxxxx" + TAIL, never replacing
  // anything; it is still removed when it goes out of scope, unless keep().
  [[nodiscard]] int name_hidden(const std::string& tail);
  // From now on it stays where it is, whatever happens.
  void keep() { kept_ = true; }
  // Removes its name, if it has one, and closes it.
  void discard() { (void)remove(); }
  // As discard(): 0, or the errno of an unlink that failed, which leaves
  // the file under its name.
  [[nodiscard]] int remove();

 private:
  // Gives an unnamed file the name NAME; EEXIST rather than replace.
  [[nodiscard]] int link_to(const std::string& name);
  // Moves a named file to NAME without replacing anything (EEXIST).
  [[nodiscard]] int move_to(const std::string& name);
  folder_ref folder_;
  std::string base_;
  fd_owner fd_;
  std::string name_;
  bool unnamed_ = false;
  bool kept_ = false;
};
