#include "core/host_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

// Longest name of one folder entry on the hosts we run on.
constexpr std::size_t name_max = 255;

class fd_owner {
 public:
  fd_owner() = default;
  explicit fd_owner(int fd) : fd_(fd) {}
  fd_owner(const fd_owner&) = delete;
  fd_owner& operator=(const fd_owner&) = delete;
  fd_owner(fd_owner&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  fd_owner& operator=(fd_owner&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~fd_owner() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports a failing close (a late write error on some hosts).
  int close() {
    int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_ = -1;
};

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder as a name that open() takes.
std::string folder_path(const std::string& folder) { return folder.empty() ? "." : folder; }

// Follows symbolic links at the end of NAME. 0 and the final path (existing
// or not), or an errno (ELOOP for a loop).
int resolve_links(const std::string& name, std::string& path, bool& exists, struct stat& st) {
  path = name;
  for (int hops = 0; hops < 40; ++hops) {
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      exists = false;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return 0;
    }
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      ssize_t got = ::readlink(path.c_str(), link.data(), link.size());
      if (got < 0) return errno;
      if (static_cast<std::size_t>(got) < link.size()) {
        link.resize(static_cast<std::size_t>(got));
        break;
      }
      link.resize(link.size() * 2);
    }
    if (link.empty()) return ENOENT;
    path = link[0] == '/' ? link : folder_of(path) + link;
  }
  return ELOOP;
}

bool write_all_at(int fd, const unsigned char* data, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, data, n, at);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = EIO;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
  return true;
}

// EFBIG when n bytes would pass the process's file-size limit.
int check_size_limit(std::size_t n) {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(n) > lim.rlim_cur)
    return EFBIG;
  return 0;
}

// A new hidden file beside BASE in FOLDER whose name fits the host's limit
// whatever the length of BASE.
fd_owner create_temp(const std::string& folder, const std::string& base, mode_t mode, std::string& tmp) {
  static unsigned counter = 0;
  const std::size_t keep = std::min(base.size(), name_max - 8);  // "." + base + "~" + 6
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    std::uint64_t x = static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 20) ^
                      (static_cast<std::uint64_t>(++counter) * 0x9E3779B97F4A7C15ull);
    std::string suffix(6, 'a');
    for (char& c : suffix) {
      c = "abcdefghijklmnopqrstuvwxyz0123456789"[x % 36];
      x /= 36;
    }
    tmp = folder + "." + base.substr(0, keep) + "~" + suffix;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return fd_owner(fd);
    if (errno != EEXIST) return fd_owner();
  }
  errno = EEXIST;
  return fd_owner();
}

// The names of the extended attributes of an open file; false when they
// cannot be read (a host without them gives an empty list).
bool list_xattrs(int fd, std::vector<std::string>& names) {
  names.clear();
  ssize_t n = ::flistxattr(fd, nullptr, 0);
  if (n < 0) return errno == ENOTSUP;
  std::string buf(static_cast<std::size_t>(n), '\0');
  n = ::flistxattr(fd, buf.data(), buf.size());
  if (n < 0) return false;
  buf.resize(static_cast<std::size_t>(n));
  for (std::size_t p = 0; p < buf.size();) {
    std::size_t end = buf.find('\0', p);
    if (end == std::string::npos) end = buf.size();
    if (end > p) names.push_back(buf.substr(p, end - p));
    p = end + 1;
  }
  return true;
}

// Gives the temporary file exactly the extended attributes of the target;
// false when one cannot be carried over.
bool copy_xattrs(int from, int to) {
  std::vector<std::string> want, have;
  if (!list_xattrs(from, want) || !list_xattrs(to, have)) return false;
  // What the new file inherited from its folder but the target lacks.
  for (const std::string& name : have)
    if (std::find(want.begin(), want.end(), name) == want.end() && ::fremovexattr(to, name.c_str()) != 0)
      return false;
  for (const std::string& name : want) {
    ssize_t n = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (n < 0) return false;
    std::vector<char> value(static_cast<std::size_t>(n));
    n = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (n < 0) return false;
    if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) != 0) return false;
  }
  return true;
}

// One file on its way to the host.
struct staged_file {
  std::string path;  // the file written, links followed
  std::string tmp;   // the temporary file, empty when written in place
  fd_owner fd;
  save_result result;
};

save_result failure(save_status s, int error) {
  save_result r;
  r.status = s;
  r.error = error;
  return r;
}

// Writes the bytes in place: the size limit and the space are checked
// before the first byte changes.
save_result write_in_place(staged_file& s, const struct stat& st, const unsigned char* data, std::size_t n) {
  if (n > static_cast<std::size_t>(st.st_size)) {
    if (::fallocate(s.fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n)) != 0 &&
        (errno == ENOSPC || errno == EFBIG || errno == EDQUOT))
      return failure(save_status::write_failed, errno);
  }
  if (!write_all_at(s.fd.get(), data, n, 0)) return failure(save_status::write_failed, errno);
  if (::ftruncate(s.fd.get(), static_cast<off_t>(n)) != 0) return failure(save_status::write_failed, errno);
  return {};
}

// Makes the temporary file look like the target: owner, group, permission
// bits, extended attributes. False when any of it cannot be done.
bool carry_over(int target, int tmp, const struct stat& st) {
  struct stat now {};
  if (::fstat(tmp, &now) != 0) return false;
  if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) && ::fchown(tmp, st.st_uid, st.st_gid) != 0)
    return false;
  if (::fchmod(tmp, st.st_mode & 07777) != 0) return false;
  return copy_xattrs(target, tmp);
}

// A sticky folder lets only the owners (or root) replace a file in it.
bool sticky_forbids_rename(const std::string& folder, const struct stat& st) {
  struct stat dir {};
  if (::stat(folder_path(folder).c_str(), &dir) != 0) return true;
  if (!(dir.st_mode & S_ISVTX)) return false;
  const uid_t me = ::geteuid();
  return me != 0 && me != st.st_uid && me != dir.st_uid;
}

// Everything up to the flush: the bytes are in the temporary file, or in the
// target itself when it is written in place.
void stage(staged_file& s, const std::string& name, const unsigned char* data, std::size_t n) {
  bool exists = false;
  struct stat st {};
  if (name.empty()) {
    s.result = failure(save_status::cannot_create, ENOENT);
    return;
  }
  if (int e = resolve_links(name, s.path, exists, st)) {
    s.result = failure(save_status::cannot_create, e);
    return;
  }
  const std::string folder = folder_of(s.path);
  const std::string base = base_of(s.path);
  if (base.empty() || (exists && !S_ISREG(st.st_mode))) {
    s.result = failure(save_status::cannot_create, EISDIR);
    return;
  }
  if (int e = check_size_limit(n)) {
    // Nothing is created or touched for a file that cannot fit.
    s.result = failure(save_status::write_failed, e);
    return;
  }

  if (!exists) {
    s.fd = create_temp(folder, base, 0666, s.tmp);
    if (!s.fd) {
      s.result = failure(save_status::cannot_create, errno);
      return;
    }
    if (!write_all_at(s.fd.get(), data, n, 0)) s.result = failure(save_status::write_failed, errno);
    return;
  }

  // Refused exactly when opening it for writing is refused.
  fd_owner target(::open(s.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!target || ::fstat(target.get(), &opened) != 0) {
    s.result = failure(save_status::cannot_create, errno);
    return;
  }
  if (!S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    s.result = failure(save_status::cannot_create, EAGAIN);  // changed under us
    return;
  }

  if (opened.st_nlink == 1 && !sticky_forbids_rename(folder, opened)) {
    fd_owner tmp = create_temp(folder, base, 0600, s.tmp);
    if (tmp) {
      if (carry_over(target.get(), tmp.get(), opened)) {
        s.fd = std::move(tmp);
        if (!write_all_at(s.fd.get(), data, n, 0)) s.result = failure(save_status::write_failed, errno);
        return;
      }
      ::unlink(s.tmp.c_str());
    }
    s.tmp.clear();
  }
  s.fd = std::move(target);
  s.result = write_in_place(s, opened, data, n);
}

void drop_temp(staged_file& s) {
  s.fd.reset();
  if (!s.tmp.empty()) ::unlink(s.tmp.c_str());
  s.tmp.clear();
}

int sync_folder(const std::string& folder) {
  fd_owner d(::open(folder_path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return errno;
  // Some file systems cannot flush a folder; there is nothing more to do then.
  if (::fsync(d.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

// Renames a flushed temporary file over its target. A rename that the host
// forbids after all (a sticky folder seen too late) falls back to writing in
// place, flushed at once.
void move_into_place(staged_file& s, const unsigned char* data, std::size_t n) {
  if (::rename(s.tmp.c_str(), s.path.c_str()) == 0) {
    s.tmp.clear();
    return;
  }
  const int e = errno;
  drop_temp(s);
  if (e != EPERM && e != EACCES) {
    s.result = failure(save_status::write_failed, e);
    return;
  }
  struct stat st {};
  fd_owner target(::open(s.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!target || ::fstat(target.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    s.result = failure(save_status::cannot_create, errno);
    return;
  }
  s.fd = std::move(target);
  s.result = write_in_place(s, st, data, n);
  if (s.result.status == save_status::ok && ::fsync(s.fd.get()) != 0)
    s.result = failure(save_status::write_failed, errno);
}

void finish_close(staged_file& s) {
  if (s.fd.close() != 0 && s.result.status == save_status::ok) s.result = failure(save_status::write_failed, errno);
}

}  // namespace

std::string save_result::reason() const {
  if (status != save_status::write_failed || error == 0) return "";
  return std::string(" (") + std::strerror(error) + ")";
}

void prepare_host_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (n >= 0 && n != fd) {
      ::dup2(n, fd);
      ::close(n);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

long host_file_size(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return 0;
  if (!S_ISREG(st.st_mode)) return -1;
  // The size is carried as a signed 32-bit count.
  return static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(st.st_size)));
}

bool host_is_special(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

file_ptr open_host_file(const std::string& name) {
  struct stat st {};
  // Look before opening: opening a fifo or a device can block or act.
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  fd_owner fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags == -1 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
  std::FILE* f = ::fdopen(fd.get(), "rb");
  if (!f) return nullptr;
  fd.release();  // the FILE owns it now
  return file_ptr(f);
}

bool read_host_file(const std::string& name, std::vector<unsigned char>& out, std::size_t max_bytes) {
  file_ptr f = open_host_file(name);
  if (!f) return false;
  out.clear();
  // One allocation for the usual case of a file read whole.
  struct stat st {};
  if (::fstat(::fileno(f.get()), &st) == 0 && st.st_size > 0)
    out.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes));
  unsigned char chunk[65536];
  for (;;) {
    std::size_t r = std::fread(chunk, 1, sizeof chunk, f.get());
    if (r > 0) {
      if (out.size() + r > max_bytes) return false;
      out.insert(out.end(), chunk, chunk + r);
    }
    if (r < sizeof chunk) return !std::ferror(f.get());
  }
}

save_result save_host_file(const std::string& name, const unsigned char* data, std::size_t n) {
  staged_file s;
  stage(s, name, data, n);
  if (s.result.status == save_status::ok && ::fsync(s.fd.get()) != 0)
    s.result = failure(save_status::write_failed, errno);
  if (!s.tmp.empty()) {
    finish_close(s);
    if (s.result.status != save_status::ok) {
      drop_temp(s);
      return s.result;
    }
    move_into_place(s, data, n);
    if (s.result.status == save_status::ok)
      if (int e = sync_folder(folder_of(s.path))) s.result = failure(save_status::write_failed, e);
  }
  finish_close(s);
  return s.result;
}

void host_file_batch::add(std::string name, std::vector<unsigned char> data) {
  entries_.push_back({std::move(name), std::move(data)});
}

std::vector<save_result> host_file_batch::commit() {
  std::vector<staged_file> staged(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i)
    stage(staged[i], entries_[i].name, entries_[i].data.data(), entries_[i].data.size());

  // One flush per file system for every file of the batch; each file takes
  // the result of its file system's flush.
  std::map<dev_t, int> flush_error;
  for (staged_file& s : staged) {
    if (s.result.status != save_status::ok) continue;
    struct stat st {};
    if (::fstat(s.fd.get(), &st) != 0) {
      s.result = failure(save_status::write_failed, errno);
      continue;
    }
    auto [at, first] = flush_error.emplace(st.st_dev, 0);
    if (first && ::syncfs(s.fd.get()) != 0) at->second = errno;
    if (at->second != 0) s.result = failure(save_status::write_failed, at->second);
  }

  std::set<std::string> folders;
  for (std::size_t i = 0; i < staged.size(); ++i) {
    staged_file& s = staged[i];
    finish_close(s);
    if (s.tmp.empty()) continue;
    if (s.result.status != save_status::ok) {
      drop_temp(s);
      continue;
    }
    move_into_place(s, entries_[i].data.data(), entries_[i].data.size());
    finish_close(s);
    if (s.result.status == save_status::ok) folders.insert(folder_of(s.path));
  }
  for (const std::string& folder : folders)
    if (int e = sync_folder(folder))
      for (staged_file& s : staged)
        if (s.result.status == save_status::ok && folder_of(s.path) == folder)
          s.result = failure(save_status::write_failed, e);

  std::vector<save_result> results;
  results.reserve(staged.size());
  for (staged_file& s : staged) results.push_back(s.result);
  entries_.clear();
  return results;
}

new_file_status save_new_host_file(const std::string& name, const unsigned char* data, std::size_t n) {
  if (name.empty()) return new_file_status::cannot_create;
  struct stat st {};
  // A name seen taken costs no write; the final move decides in any case.
  if (::lstat(name.c_str(), &st) == 0) return new_file_status::taken;
  if (check_size_limit(n)) return new_file_status::write_failed;
  const std::string folder = folder_of(name);
  const std::string base = base_of(name);
  if (base.empty()) return new_file_status::cannot_create;
  std::string tmp;
  fd_owner fd = create_temp(folder, base, 0666, tmp);
  if (!fd) return new_file_status::cannot_create;
  bool ok = write_all_at(fd.get(), data, n, 0) && ::fsync(fd.get()) == 0;
  if (fd.close() != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return new_file_status::write_failed;
  }
  // Both ways fail with EEXIST rather than replace a name that appeared in
  // the meantime; link() serves file systems without RENAME_NOREPLACE.
  int err = 0;
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
    err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) err = ::link(tmp.c_str(), name.c_str()) == 0 ? 0 : errno;
    ::unlink(tmp.c_str());
  }
  if (err == EEXIST) return new_file_status::taken;
  if (err != 0 || sync_folder(folder) != 0) return new_file_status::write_failed;
  return new_file_status::ok;
}
