#include "host/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/write.h"

host_result<host_entry> host_file_size(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return host_failure<host_entry>(errno);
  if (S_ISDIR(st.st_mode)) return host_value(host_entry{host_entry::kind::folder, 0});
  if (!S_ISREG(st.st_mode)) return host_value(host_entry{host_entry::kind::special, 0});
  // The whole size: a file of 4 GiB and more is no smaller than it is.
  static_assert(sizeof(long) >= sizeof st.st_size, "long holds every host file size");
  return host_value(host_entry{host_entry::kind::regular, static_cast<long>(st.st_size)});
}

bool host_is_special(const std::string& name) {
  const host_result<host_entry> e = host_file_size(name);
  return e && e->what == host_entry::kind::special;
}

namespace {

// A regular file opened for reading, and its size.
struct opened_file {
  fd_owner fd;
  off_t size = 0;
};

host_result<opened_file> open_regular(const std::string& name) {
  auto not_regular = [](const struct stat& st) { return host_failure<opened_file>(S_ISDIR(st.st_mode) ? EISDIR : EINVAL); };
  struct stat st {};
  // Look before opening: opening a fifo or a device can block or act.
  if (::stat(name.c_str(), &st) != 0) return host_failure<opened_file>(errno);
  if (!S_ISREG(st.st_mode)) return not_regular(st);
  host_result<fd_owner> fd = opened_fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return host_failure<opened_file>(fd.error);
  if (::fstat(fd->get(), &st) != 0) return host_failure<opened_file>(errno);
  if (!S_ISREG(st.st_mode)) return not_regular(st);
  int flags = ::fcntl(fd->get(), F_GETFL);
  if (flags == -1 || ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return host_failure<opened_file>(errno);
  return host_value(opened_file{std::move(*fd), st.st_size});
}

}  // namespace

host_result<file_ptr> open_host_file(const std::string& name) {
  host_result<opened_file> opened = open_regular(name);
  if (!opened) return host_failure<file_ptr>(opened.error);
  std::FILE* f = ::fdopen(opened->fd.get(), "rb");
  if (!f) return host_failure<file_ptr>(errno);
  opened->fd.release();  // the FILE owns it now
  return host_value(file_ptr(f));
}

host_result<std::vector<unsigned char>> read_host_file(const std::string& name, std::size_t max_bytes) {
  using bytes = std::vector<unsigned char>;
  host_result<opened_file> opened = open_regular(name);
  if (!opened) return host_failure<bytes>(opened.error);
  bytes out;
  // One allocation for the usual case of a file read whole.
  if (opened->size > 0) out.reserve(std::min<std::size_t>(static_cast<std::size_t>(opened->size), max_bytes));
  unsigned char chunk[65536];
  for (;;) {
    const ssize_t r = ::read(opened->fd.get(), chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return host_failure<bytes>(errno);
    if (r == 0) return host_value(std::move(out));
    if (out.size() + static_cast<std::size_t>(r) > max_bytes) return host_failure<bytes>(EFBIG);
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
  if (const host_result<host_target> resolved = resolve_target(name, &folders_)) {
    const host_target& t = *resolved;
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

save_result host_make_folder(const std::string& folder) {
  const host_result<host_parent> where = resolve_parent(folder);
  if (!where) return save_failure(save_status::cannot_create, where.error);
  const folder_ref& parent = where->folder;
  const std::string& base = where->base;
  if (::mkdirat(parent->fd(), base.c_str(), 0777) != 0) return save_failure(save_status::cannot_create, errno);
  struct stat made {};
  const bool known = ::fstatat(parent->fd(), base.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0;
  // The new folder is an entry of its parent: flushed there, it and what is
  // saved into it survive a crash.
  const int e = parent->flush();
  if (e == 0) return save_result{};
  // Left behind, the empty folder would refuse every later export into it.
  // It goes while it is still the one made here (and empty, or it stays).
  struct stat now {};
  if (known && ::fstatat(parent->fd(), base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == made.st_dev &&
      now.st_ino == made.st_ino)
    (void)::unlinkat(parent->fd(), base.c_str(), AT_REMOVEDIR);
  return save_failure(save_status::write_failed, e);
}
