#pragma once
// Where a host file is written: its folder, opened once with the rules that
// folder sets, and the entry in it, reached through every link on the way.
// The writers work on the folder's descriptor from then on, so a link swapped
// into the path afterwards changes nothing. Failures as in host/result.h.
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "host/io.h"
#include "host/result.h"

class host_folder;
using folder_ref = std::shared_ptr<const host_folder>;

class host_folder {
 public:
  // Opens entry NAME of the folder AT (AT_FDCWD for the current one) as a
  // folder, never through a link; PATH is how it is shown.
  static host_result<folder_ref> open(int at, const std::string& name, std::string path);

  int fd() const { return fd_.get(); }
  // "" for the current folder, else ending in "/".
  const std::string& path() const { return path_; }
  const struct stat& status() const { return st_; }
  // The host's rule for protected links, applied whatever its setting: in a
  // sticky folder that everyone may write, a link is followed only when it
  // belongs to the running user or to the folder's owner. Otherwise anybody
  // could make the tool write wherever the running user may.
  bool may_follow(const struct stat& link) const;
  // A sticky folder lets only the owners (or root) rename over a file in it.
  bool may_replace(const struct stat& file) const;
  // Flushes the folder's entries: 0, or the errno of a flush that failed. A
  // folder this user may not read cannot be opened to flush it; what they
  // wrote there is as safe as they can make it, and that is 0 too.
  [[nodiscard]] int flush() const;

 private:
  host_folder() = default;
  fd_owner fd_;
  bool readable_ = false;
  std::string path_;
  struct stat st_ {};
};

// Folders already opened by a batch, by the text that named them.
using folder_cache = std::map<std::string, folder_ref>;

// The entry a name ends in.
struct host_target {
  folder_ref folder;
  std::string base;  // its name in the folder
  bool exists = false;
  struct stat st {};  // when it exists (a link is not followed)
  std::string path() const { return folder->path() + base; }
};

// Follows NAME to the entry it ends in; links in the middle of the path and
// at its end are followed, each only where the folder it stands in allows.
// A name that ends in a folder, a link at the end whose text can only name a
// folder ("x/"), or a loop, is refused. Without FOLLOW_LAST a link at the end
// is itself the entry. EACCES for a link not followed.
host_result<host_target> resolve_target(const std::string& name, folder_cache* cache = nullptr,
                                        bool follow_last = true);

// What creating NAME needs: the folder that would hold it, and its last part.
struct host_parent {
  folder_ref folder;
  std::string base;
};
host_result<host_parent> resolve_parent(const std::string& name);
