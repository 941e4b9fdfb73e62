#pragma once
// Host files: the one place where the tool reads and writes files of the host.
//
// Reading: only regular files are read (symbolic links are followed). A
// folder, fifo, device or socket is refused at once, so nothing ever blocks
// on one.
//
// Writing NAME (every save, -read, -sread, -export, -sexport):
// - Symbolic links are followed, chains too: the file a link points to is
//   written and the link stays. A dangling link creates the file it names.
//   A loop, or an existing NAME that is not a regular file, is refused
//   (cannot_create) and nothing is touched.
// - An existing file is written only when the running user may open it for
//   writing; otherwise cannot_create and it stays as it was.
// - What the user set on an existing file stays: other hard links see the
//   new bytes, owner, group, permission bits and extended attributes (ACLs
//   among them) are kept. The file is replaced atomically through a hidden
//   temporary file in its folder where that keeps all of it; otherwise
//   (folder not writable, sticky folder, more than one link, ownership or
//   attributes that cannot be carried over) it is written in place.
// - Success is reported only once the bytes are flushed and, after a
//   rename, the folder too. A failure (full disk, file-size limit) leaves
//   the old file as it was and no temporary file behind. Before an in-place
//   write the space is reserved and the size limit checked, so those two
//   faults are found before the first byte changes.
// - host_file_batch writes many files with one flush for all of them.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// An open host file, closed when it goes out of scope.
struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Called once at start: a closed standard stream gets /dev/null, so no file
// the run opens can take its place; a closed reader of the report (SIGPIPE)
// or a file-size limit (SIGXFSZ) turns into a failed write, not a killed run.
void prepare_host_process();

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

enum class save_status { ok, cannot_create, write_failed };

struct save_result {
  save_status status = save_status::ok;
  int error = 0;  // errno of a failure, 0 when unknown
  // " (reason)" for a failed write, empty otherwise.
  std::string reason() const;
};

save_result save_host_file(const std::string& name, const unsigned char* data, std::size_t n);

// Many host files written together: add() keeps each file's bytes, commit()
// writes them all, flushes once, renames the temporary files into place,
// flushes their folders once, and gives each file's result in the order of
// add(). Nothing reaches the host before commit().
class host_file_batch {
 public:
  void add(std::string name, std::vector<unsigned char> data);
  std::vector<save_result> commit();

 private:
  struct entry {
    std::string name;
    std::vector<unsigned char> data;
  };
  std::vector<entry> entries_;
};

enum class new_file_status { ok, taken, cannot_create, write_failed };

// Writes data as a new file NAME and never replaces anything: when the name
// exists (a file, a folder, a link), or is taken by another process while
// the bytes are being written, nothing is written there and the result is
// taken. The bytes go to a hidden temporary file in the same folder that is
// moved to the name only once flushed; the folder is flushed after it.
new_file_status save_new_host_file(const std::string& name, const unsigned char* data, std::size_t n);
