#include "host/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/write.h"

long host_file_size(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return 0;
  if (!S_ISREG(st.st_mode)) return -1;
  // The whole size: a file of 4 GiB and more is no smaller than it is.
  static_assert(sizeof(long) >= sizeof st.st_size, "long holds every host file size");
  return static_cast<long>(st.st_size);
}

bool host_is_special(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

namespace {

// A regular file opened for reading, with its status; invalid for anything else.
fd_owner open_regular(const std::string& name, struct stat& st) {
  // Look before opening: opening a fifo or a device can block or act.
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fd_owner();
  fd_owner fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fd_owner();
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags == -1 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fd_owner();
  return fd;
}

}  // namespace

file_ptr open_host_file(const std::string& name) {
  struct stat st {};
  fd_owner fd = open_regular(name, st);
  if (!fd) return nullptr;
  std::FILE* f = ::fdopen(fd.get(), "rb");
  if (!f) return nullptr;
  fd.release();  // the FILE owns it now
  return file_ptr(f);
}

bool read_host_file(const std::string& name, std::vector<unsigned char>& out, std::size_t max_bytes) {
  struct stat st {};
  fd_owner fd = open_regular(name, st);
  if (!fd) return false;
  out.clear();
  // One allocation for the usual case of a file read whole.
  if (st.st_size > 0) out.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes));
  unsigned char chunk[65536];
  for (;;) {
    const ssize_t r = ::read(fd.get(), chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    if (out.size() + static_cast<std::size_t>(r) > max_bytes) return false;
    out.insert(out.end(), chunk, chunk + r);
  }
}

namespace {
save_result write_one(const write_job& job) {
  folder_cache folders;
  return write_jobs({job}, folders).front();
}
}  // namespace

save_result save_host_file(const std::string& name, const unsigned char* data, std::size_t n) {
  return write_one({name, data, n, write_mode::replace});
}

save_result save_new_host_file(const std::string& name, const unsigned char* data, std::size_t n) {
  return write_one({name, data, n, write_mode::new_only});
}

save_result save_own_host_file(const std::string& name, const unsigned char* data, std::size_t n,
                               const own_file& own) {
  return write_one({name, data, n, write_mode::own, &own});
}

std::optional<std::size_t> host_file_batch::add(std::string name, std::vector<unsigned char> data) {
  // A name that does not resolve is not checked here: its write says why.
  host_target t;
  if (resolve_target(name, t, &folders_) == 0) {
    const struct stat& st = t.exists ? t.st : t.folder->status();
    clash_key key{t.exists, st.st_dev, st.st_ino, t.exists ? std::string() : t.base};
    auto [first, is_new] = claimed_.emplace(std::move(key), entries_.size());
    if (!is_new) return first->second;
  }
  entries_.push_back(entry{std::move(name), std::move(data)});
  return std::nullopt;
}

std::vector<save_result> host_file_batch::commit() {
  std::vector<write_job> jobs;
  jobs.reserve(entries_.size());
  for (const entry& e : entries_) jobs.push_back(write_job{e.name, e.owned.data(), e.owned.size()});
  std::vector<save_result> results = write_jobs(jobs, folders_);
  entries_.clear();
  claimed_.clear();
  folders_.clear();
  return results;
}

bool host_make_folder(const std::string& folder, std::string& why) {
  why.clear();
  folder_ref parent;
  std::string base;
  if (resolve_parent(folder, parent, base) != 0 || ::mkdirat(parent->fd(), base.c_str(), 0777) != 0) return false;
  struct stat made {};
  const bool known = ::fstatat(parent->fd(), base.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0;
  // The new folder is an entry of its parent: flushed there, it and what is
  // saved into it survive a crash.
  const int e = parent->flush();
  if (e == 0) return true;
  // Left behind, the empty folder would refuse every later export into it.
  // It goes while it is still the one made here (and empty, or it stays).
  struct stat now {};
  if (known && ::fstatat(parent->fd(), base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == made.st_dev &&
      now.st_ino == made.st_ino)
    ::unlinkat(parent->fd(), base.c_str(), AT_REMOVEDIR);
  why = save_failure(save_status::write_failed, e).reason();
  return false;
}
