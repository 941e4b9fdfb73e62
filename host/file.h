#pragma once
// Host files: the one place where the tool reads and writes files of the host.
//
// Reading: only regular files are read (symbolic links are followed). A
// folder, fifo, device or socket is refused at once, so nothing ever blocks
// on one.
//
// Writing NAME (every save, -read, -sread, -export, -sexport) goes through
// one sequence, for one file or for a batch (host/write.cpp):
// - Links on the way to NAME are followed, in the middle of the path and at
//   its end, chains too: the file a link points to is written and the link
//   stays. A dangling link creates the file it names. In a sticky folder
//   that everyone may write, a link is followed only when it belongs to the
//   running user or to the folder's owner, whatever the host's own setting.
//   A loop, such a link, a link whose text can only name a folder ("x/"),
//   or an existing NAME that is not a regular file is refused (cannot_create)
//   and nothing is touched (host/path.h).
// - An existing file is written only when the running user may open it for
//   writing; otherwise cannot_create and it stays as it was.
// - What the user set on an existing file stays: other hard links see the
//   new bytes, owner, group, permission bits and extended attributes (ACLs
//   among them) are kept. A new file gets 0666 less the umask.
// - Replacement: the bytes go to a temporary file in the target's folder
//   (host/temp_file.h), which is flushed and only then given its name: a new
//   file is linked under its name directly, an existing one gets a hidden
//   name and is renamed over. A run killed at any point leaves the old file
//   or the whole new one; a kill in the instant between the hidden name and
//   the rename leaves the whole new file as ".NAME~xxxxxx" too, and where
//   the host has no unnamed files a kill while the bytes are written leaves
//   a partial ".NAME~xxxxxx".
// - In place, where a rename would lose something (folder not writable,
//   sticky folder, more than one link, owner or attributes that cannot be
//   carried over): see host/in_place.h. A run killed there leaves the old
//   file, the new one, or a mixed file with a whole flushed copy of the old
//   bytes beside it (".NAME~xxxxxx.bak"), except where the folder takes no
//   new file or the file cannot be read: there a kill can leave a mixed file
//   and no copy. A copy that cannot be removed afterwards stays, and a line
//   of its own names it.
// - Success is reported only once the file's bytes and, where a name
//   changed, its folder are flushed; a folder this user may not read cannot
//   be flushed by them and counts as flushed. A batch starts the write-out
//   of all its files, then waits for each, and flushes each folder once.
// - A failure (full disk, size limit, flush error, a lock held elsewhere
//   longer than the bounded wait) leaves the old file as it was, with its old
//   length and holes, and no temporary file behind, and says why; the results
//   that are not plain failures (torn, not_flushed) say what became of the
//   file.
// - A batch holds a small fixed number of descriptors at a time, whatever
//   the number of its files.
//
// Failures as in host/result.h: an errno, or a host_result where a value
// comes back; the writers give a save_result.
#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/path.h"
#include "host/result.h"
#include "host/save_result.h"

// An open host file, closed when it goes out of scope.
struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// What a host name holds, by its status (links followed).
struct host_entry {
  enum class kind { regular, folder, special };  // special: a fifo, device or socket
  kind what = kind::regular;
  long size = 0;  // of a regular file, in bytes, whole
};

// A failure when the status cannot be read.
host_result<host_entry> host_file_size(const std::string& name);

// True when NAME exists (after links) and is neither a regular file nor a
// folder: a fifo, device or socket.
bool host_is_special(const std::string& name);

// Opens a regular file for reading; a failure for anything else.
host_result<file_ptr> open_host_file(const std::string& name);

// The bytes of a whole regular host file of at most max_bytes bytes; a
// failure when it cannot be opened or read, or is larger (EFBIG).
host_result<std::vector<unsigned char>> read_host_file(const std::string& name, std::size_t max_bytes);

// Writes NAME, replacing what it holds.
save_result save_host_file(const std::string& name, const unsigned char* data, std::size_t n);

// Writes NAME as a new file and never replaces anything: when the name
// exists as it is resolved (a file, a folder, a link, which is not followed),
// or is taken by another process while the bytes are being written, nothing
// is written there and the result is taken.
save_result save_new_host_file(const std::string& name, const unsigned char* data, std::size_t n);

// Writes NAME over the file this run wrote there, and only over that one:
// another file there, or that file changed since by anyone, is taken. Its
// bytes are checked again once the new file is ready to be renamed over it,
// with no other call between that check and the rename, or under the lock
// where it is written in place. Where nothing stands, as save_new_host_file.
save_result save_own_host_file(const std::string& name, const unsigned char* data, std::size_t n,
                               const own_file& own);

// Many host files written together: add() keeps each file's bytes, commit()
// writes them all and gives each file's result in the order of add().
// Nothing reaches the host before commit().
class host_file_batch {
 public:
  // When an earlier file of the batch would end up in the same host file
  // (the same name, a link to it, another hard link of it, a name in the
  // same folder reached another way), nothing is added and the index of
  // that earlier file is returned.
  [[nodiscard]] std::optional<std::size_t> add(std::string name, std::vector<unsigned char> data);
  std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::vector<save_result> commit();

 private:
  struct entry {
    std::string name;
    std::vector<unsigned char> owned;
  };
  // Where a file lands, by identity: the existing file itself, or else the
  // folder it would be made in and its name there.
  struct clash_key {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string base;  // when it does not exist yet
    auto operator<=>(const clash_key&) const = default;
  };
  std::vector<entry> entries_;
  std::map<clash_key, std::size_t> claimed_;  // by the first entry that lands there
  folder_cache folders_;
};

// Creates one folder level and flushes its parent, so that the folder and
// what is saved into it survive a crash. cannot_create when it cannot be
// created; write_failed when that flush fails, and then the empty folder
// made here is removed again.
save_result host_make_folder(const std::string& folder);
