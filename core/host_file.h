#pragma once
// Host files: the one place where the tool reads and writes files of the host.
//
// Reading: only regular files are read (symbolic links are followed). A
// folder, fifo, device or socket is refused at once, so nothing ever blocks
// on one.
//
// Writing NAME (every save, -read, -sread, -export, -sexport) goes through
// one sequence, for one file or for a batch:
// - Symbolic links at the end of NAME are followed, chains too: the file a
//   link points to is written and the link stays. A dangling link creates
//   the file it names. In a sticky folder that everyone may write, a link is
//   followed only when it belongs to the running user or to the folder's
//   owner, whatever the host's own setting. A loop, such a link, or an
//   existing NAME that is not a regular file is refused (cannot_create) and
//   nothing is touched.
// - An existing file is written only when the running user may open it for
//   writing; otherwise cannot_create and it stays as it was.
// - What the user set on an existing file stays: other hard links see the
//   new bytes, owner, group, permission bits and extended attributes (ACLs
//   among them) are kept. A new file gets 0666 less the umask.
// - Atomic replacement: the bytes go to an unnamed file in the target's
//   folder (a hidden named one where the host has no unnamed files), which
//   is flushed and only then given its name: a new file is linked under its
//   name directly, an existing one is renamed over. A run killed at any
//   point leaves the old file or the new one, and no temporary file where
//   the host has unnamed files.
// - In place, where a rename would lose something (folder not writable,
//   sticky folder, more than one link, owner or attributes that cannot be
//   carried over): in-place writers of one file take turns (a lock on the
//   open file), the old bytes are kept in memory and as a flushed hidden
//   copy ".NAME~xxxxxx.bak" beside the file, the whole range is reserved
//   before the first byte changes, and any failure puts the old bytes back
//   and cuts the file to its old length. The copy is removed once the new
//   bytes are flushed; a run killed in between leaves it, the one file a
//   kill may leave. Where the folder cannot take the copy, a kill in the
//   middle of the write can leave a mixed file.
// - Success is reported only once the file's bytes and, where a name
//   changed, its folder are flushed; a batch starts the write-out of all its
//   files, then waits for each, and flushes each folder once. A failure
//   (full disk, size limit, flush error) leaves the old file as it was and
//   no temporary file behind, and says why.
// - A batch holds a small fixed number of descriptors at a time, whatever
//   the number of its files.
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An open host file, closed when it goes out of scope.
struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Size from the file status as a signed 32-bit count: -1 when the status
// cannot be read or the name is not a regular file, 0 for a folder.
long host_file_size(const std::string& name);

// True when NAME exists (after links) and is neither a regular file nor a
// folder: a fifo, device or socket.
bool host_is_special(const std::string& name);

// Opens a regular file for reading; null for anything else.
file_ptr open_host_file(const std::string& name);

// Reads a whole regular host file of at most max_bytes bytes; false when it
// cannot be opened or read, or is larger.
bool read_host_file(const std::string& name, std::vector<unsigned char>& out, std::size_t max_bytes);

// What stands under a name, precisely enough to tell a file this run wrote
// from one that replaced it since, even under a reused inode number.
struct host_file_id {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};
  bool operator==(const host_file_id& o) const;
};

// The identity of NAME itself (a link is not followed); none when nothing is
// there.
std::optional<host_file_id> host_file_id_of(const std::string& name);

enum class save_status {
  ok,
  taken,          // a new file only: the name exists, nothing was written
  cannot_create,  // the file cannot be created or opened for writing
  write_failed,   // writing or flushing it failed; the old file stays
};

struct save_result {
  save_status status = save_status::ok;
  int error = 0;        // errno of a failure, 0 when unknown
  host_file_id written;  // the file written, when ok
  // " (reason)" for a failed write, empty otherwise.
  std::string reason() const;
};

// Writes NAME, replacing what it holds.
save_result save_host_file(const std::string& name, const unsigned char* data, std::size_t n);

// Writes NAME as a new file and never replaces anything: when the name
// exists (a file, a folder, a link), or is taken by another process while
// the bytes are being written, nothing is written there and the result is
// taken.
save_result save_new_host_file(const std::string& name, const unsigned char* data, std::size_t n);

// Many host files written together: add() keeps each file's bytes, commit()
// writes them all and gives each file's result in the order of add().
// Nothing reaches the host before commit().
class host_file_batch {
 public:
  // When an earlier file of the batch would end up in the same host file
  // (the same name, a link to it, another hard link of it), nothing is added
  // and the index of that earlier file is returned.
  std::optional<std::size_t> add(std::string name, std::vector<unsigned char> data);
  std::size_t size() const { return entries_.size(); }
  std::vector<save_result> commit();

 private:
  struct entry {
    std::string name;
    std::vector<unsigned char> owned;
    std::string target;  // what the file resolves to, for the clash check
  };
  std::vector<entry> entries_;
};

// Creates one folder level and flushes its parent, so that the folder and
// what is saved into it survive a crash. False when it cannot be created.
bool host_make_folder(const std::string& folder);
