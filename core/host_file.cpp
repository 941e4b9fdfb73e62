#include "core/host_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

namespace {

// Longest name of one folder entry on the hosts we run on.
constexpr std::size_t name_max = 255;
// Temporary files a batch keeps open at one time.
constexpr std::size_t open_at_once = 16;
// The largest old file that is written over in place: its bytes are kept in
// memory to put them back. Any disk image or tape is far smaller.
constexpr off_t keep_max = off_t{64} << 20;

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

bool out_of_descriptors(int e) { return e == EMFILE || e == ENFILE; }

save_result failure(save_status s, int error) {
  save_result r;
  r.status = s;
  r.error = error;
  return r;
}

host_file_id id_from(const struct stat& st) {
  host_file_id id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

// The host's rule for protected links, applied whatever its setting: in a
// sticky folder that everyone may write, a link is followed only when it
// belongs to the running user or to the folder's owner. Otherwise anybody
// could make the tool write wherever the running user may.
bool may_follow(const std::string& link, const struct stat& link_st) {
  struct stat dir {};
  if (::stat(folder_path(folder_of(link)).c_str(), &dir) != 0) return false;
  if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH)) return true;
  const uid_t me = ::geteuid();
  return link_st.st_uid == me || link_st.st_uid == dir.st_uid;
}

// Follows symbolic links at the end of NAME. 0 and the final path (existing
// or not), or an errno (ELOOP for a loop, EACCES for a link not followed).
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
    if (!may_follow(path, st)) return EACCES;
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

// Writes n bytes at offset at; done counts the bytes that landed.
bool write_all_at(int fd, const unsigned char* data, std::size_t n, off_t at, std::size_t& done) {
  done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd, data + done, n - done, at + static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

bool write_all_at(int fd, const unsigned char* data, std::size_t n, off_t at) {
  std::size_t done = 0;
  return write_all_at(fd, data, n, at, done);
}

// Reads n bytes from the start; false when they cannot all be read.
bool read_all(int fd, std::vector<unsigned char>& out, std::size_t n) {
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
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

// A fresh hidden name beside BASE in FOLDER, ".BASE~xxxxxx" + tail, that
// fits the host's limit whatever the length of BASE.
std::string hidden_name(const std::string& folder, const std::string& base, const std::string& tail) {
  static unsigned counter = 0;
  const std::size_t keep = std::min(base.size(), name_max - 8 - tail.size());
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  std::uint64_t x = static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 20) ^
                    (static_cast<std::uint64_t>(++counter) * 0x9E3779B97F4A7C15ull);
  std::string suffix(6, 'a');
  for (char& c : suffix) {
    c = "abcdefghijklmnopqrstuvwxyz0123456789"[x % 36];
    x /= 36;
  }
  return folder + "." + base.substr(0, keep) + "~" + suffix + tail;
}

// A new hidden file, for hosts without unnamed files.
fd_owner create_named_temp(const std::string& folder, const std::string& base, mode_t mode, std::string& tmp,
                           const std::string& tail = "") {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = hidden_name(folder, base, tail);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return fd_owner(fd);
    if (errno != EEXIST) break;
  }
  tmp.clear();
  return fd_owner();
}

// Whether an unnamed file can be given a name later: that takes /proc, or
// the right to link any open file.
bool can_name_unnamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
  return can;
}

// An unnamed file in FOLDER; an invalid owner where the host has none (then
// errno is EOPNOTSUPP) or the folder takes no new file.
fd_owner open_unnamed(const std::string& folder, mode_t mode) {
  if (!can_name_unnamed()) {
    errno = EOPNOTSUPP;
    return fd_owner();
  }
  int fd = ::open(folder_path(folder).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) return fd_owner(fd);
  // Hosts or file systems without unnamed files say so in several ways.
  if (errno == EISDIR || errno == EINVAL || errno == ENOTSUP) errno = EOPNOTSUPP;
  return fd_owner();
}

// Gives an unnamed file the name DEST; fails with EEXIST rather than replace.
int link_unnamed(int fd, const std::string& dest) {
  if (::linkat(fd, "", AT_FDCWD, dest.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, dest.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// Gives an unnamed file a fresh hidden name beside BASE.
int link_unnamed_hidden(int fd, const std::string& folder, const std::string& base, const std::string& tail,
                        std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = hidden_name(folder, base, tail);
    int e = link_unnamed(fd, name);
    if (e != EEXIST) {
      if (e != 0) name.clear();
      return e;
    }
  }
  name.clear();
  return EEXIST;
}

// Moves a named file to DEST without replacing anything there (EEXIST).
int move_no_replace(const std::string& from, const std::string& dest) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  // link() serves file systems without RENAME_NOREPLACE.
  if (e == EINVAL || e == ENOSYS || e == ENOTSUP) {
    e = ::link(from.c_str(), dest.c_str()) == 0 ? 0 : errno;
    if (e == 0) ::unlink(from.c_str());
  }
  return e;
}

int sync_folder(const std::string& folder) {
  fd_owner d(::open(folder_path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return errno;
  // Some file systems cannot flush a folder; there is nothing more to do then.
  if (::fsync(d.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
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

// The next in-place writer of the file waits until this one is done. Hosts
// without such locks are written unlocked.
int lock_for_writing(int fd) {
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLKW, &lk) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return 0;
    return errno;
  }
  return 0;
}

// A temporary file in FOLDER: unnamed where the host has them, else a new
// hidden file ".BASE~xxxxxx" + tail, whose name goes to named. An invalid
// owner when none can be made.
fd_owner make_temp(const std::string& folder, const std::string& base, mode_t mode, std::string& named,
                   const std::string& tail = "") {
  fd_owner fd = open_unnamed(folder, mode);
  if (!fd && errno == EOPNOTSUPP) fd = create_named_temp(folder, base, mode, named, tail);
  return fd;
}

// A flushed copy of the old bytes, hidden beside the file, under a name that
// is itself flushed; its name, or empty when the folder cannot take it.
// out_of_fds tells that only descriptors were missing.
std::string keep_copy(const std::string& folder, const std::string& base, const std::vector<unsigned char>& old,
                      bool& out_of_fds) {
  std::string name;
  fd_owner fd = make_temp(folder, base, 0600, name, ".bak");
  if (!fd) {
    out_of_fds = out_of_descriptors(errno);
    return "";
  }
  const bool named_now = !name.empty();
  bool ok = write_all_at(fd.get(), old.data(), old.size(), 0) && ::fsync(fd.get()) == 0;
  if (ok && !named_now) ok = link_unnamed_hidden(fd.get(), folder, base, ".bak", name) == 0;
  if (ok) ok = fd.close() == 0 && sync_folder(folder) == 0;
  if (!ok) {
    if (!name.empty()) ::unlink(name.c_str());
    return "";
  }
  return name;
}

// Writes the bytes over the file itself: the lock, the old bytes kept, the
// whole range reserved, then the new bytes, the length and the flush. Any
// failure puts the old bytes back. out_of_fds tells that it stopped for
// want of a descriptor before anything changed.
save_result write_in_place(int fd, const std::string& path, const unsigned char* data, std::size_t n,
                           bool& out_of_fds) {
  if (int e = lock_for_writing(fd)) return failure(save_status::write_failed, e);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failure(save_status::write_failed, errno);
  if (!S_ISREG(st.st_mode)) return failure(save_status::cannot_create, EINVAL);
  if (st.st_size > keep_max) return failure(save_status::write_failed, EFBIG);
  const std::size_t old_size = static_cast<std::size_t>(st.st_size);
  std::vector<unsigned char> old;
  // A file the user may write but not read cannot be put back.
  const bool have_old = read_all(fd, old, old_size);

  // Frees what a reservation took beyond the old end.
  auto unreserve = [&] {
    if (n > old_size)
      ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(old_size),
                  static_cast<off_t>(n - old_size));
  };
  // Space for the whole range, the holes of a sparse file included, so that
  // a full disk is found before the first byte changes. File systems that
  // cannot reserve rely on the old bytes being put back.
  if (n > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    const int e = errno;
    unreserve();
    return failure(save_status::write_failed, e);
  }
  std::string copy;
  if (have_old) {
    copy = keep_copy(folder_of(path), base_of(path), old, out_of_fds);
    if (out_of_fds) {
      unreserve();
      return failure(save_status::cannot_create, EMFILE);
    }
  }

  std::size_t done = 0;
  bool cut = false;  // the length is the new one: a shorter file lost the old tail
  int e = 0;
  if (!write_all_at(fd, data, n, 0, done) || !(cut = ::ftruncate(fd, static_cast<off_t>(n)) == 0) ||
      ::fsync(fd) != 0)
    e = errno;
  if (e == 0) {
    if (!copy.empty()) ::unlink(copy.c_str());
    save_result r;
    if (::fstat(fd, &st) == 0) r.written = id_from(st);
    return r;
  }
  // Only the bytes that were written over or cut off are put back: the rest
  // of the old file never changed, and rewriting its holes could need space
  // the disk no longer has.
  const std::size_t back = cut ? old_size : std::min(done, old_size);
  if (have_old && write_all_at(fd, old.data(), back, 0) &&
      ::ftruncate(fd, static_cast<off_t>(old_size)) == 0 && ::fsync(fd) == 0) {
    unreserve();
    if (!copy.empty()) ::unlink(copy.c_str());
  }
  return failure(save_status::write_failed, e);
}

// One file on its way to the host.
struct staged_file {
  std::size_t index = 0;
  std::string path;  // the file written, links followed
  bool existed = false;
  fd_owner fd;       // the temporary file while pending
  std::string tmp;   // its name, empty while it has none
  bool pending = false;     // the bytes wait in the temporary file
  bool out_of_fds = false;  // stopped before anything changed; try again
  save_result result;
};

// Opens an existing target for writing; refused exactly when the host
// refuses to open it for writing. Read access too where the user has it,
// to keep the old bytes of an in-place write.
fd_owner open_target(const std::string& path) {
  const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::open(path.c_str(), O_RDWR | flags);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags);
  return fd_owner(fd);
}

void drop_temp(staged_file& s) {
  s.fd.reset();
  if (!s.tmp.empty()) ::unlink(s.tmp.c_str());
  s.tmp.clear();
  s.pending = false;
}

void fail(staged_file& s, save_status st, int e) {
  drop_temp(s);
  s.result = failure(st, e);
}

// What is to be written where.
struct write_job {
  const std::string& name;
  const unsigned char* data;
  std::size_t n;
  bool replace;
};

// Everything up to the flush: the bytes are in a temporary file (pending),
// or the file is already written in place, or it failed.
void stage(staged_file& s, const write_job& job) {
  if (job.name.empty()) return fail(s, save_status::cannot_create, ENOENT);
  struct stat st {};
  // A new file never goes where anything stands, a link included.
  if (!job.replace && ::lstat(job.name.c_str(), &st) == 0) return fail(s, save_status::taken, EEXIST);
  if (int e = resolve_links(job.name, s.path, s.existed, st)) return fail(s, save_status::cannot_create, e);
  const std::string folder = folder_of(s.path);
  const std::string base = base_of(s.path);
  if (base.empty() || (s.existed && !S_ISREG(st.st_mode))) return fail(s, save_status::cannot_create, EISDIR);
  // Nothing is created or touched for a file that cannot fit.
  if (int e = check_size_limit(job.n)) return fail(s, save_status::write_failed, e);

  auto fill_temp = [&](fd_owner fd) {
    s.fd = std::move(fd);
    if (!write_all_at(s.fd.get(), job.data, job.n, 0)) return fail(s, save_status::write_failed, errno);
    s.pending = true;
  };
  if (!s.existed) {
    fd_owner fd = make_temp(folder, base, 0666, s.tmp);
    if (!fd) {
      s.out_of_fds = out_of_descriptors(errno);
      return fail(s, save_status::cannot_create, errno);
    }
    return fill_temp(std::move(fd));
  }

  fd_owner target = open_target(s.path);
  struct stat opened {};
  if (!target || ::fstat(target.get(), &opened) != 0) {
    s.out_of_fds = out_of_descriptors(errno);
    return fail(s, save_status::cannot_create, errno);
  }
  if (!S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
    return fail(s, save_status::cannot_create, EAGAIN);  // changed under us

  if (opened.st_nlink == 1 && !sticky_forbids_rename(folder, opened)) {
    fd_owner tmp = make_temp(folder, base, 0600, s.tmp);
    if (tmp && carry_over(target.get(), tmp.get(), opened)) return fill_temp(std::move(tmp));
    if (!tmp && out_of_descriptors(errno)) {
      s.out_of_fds = true;
      return fail(s, save_status::cannot_create, errno);
    }
    tmp.reset();
    drop_temp(s);
  }
  s.result = write_in_place(target.get(), s.path, job.data, job.n, s.out_of_fds);
}

// Gives a flushed temporary file its name. A rename that the host forbids
// after all (a sticky folder seen too late) falls back to writing in place.
void name_file(staged_file& s, const write_job& job) {
  if (!job.replace || !s.existed) {
    // Linked under the name directly: the name never shows a temporary file.
    const int e = s.tmp.empty() ? link_unnamed(s.fd.get(), s.path) : move_no_replace(s.tmp, s.path);
    if (e == 0) {
      s.tmp.clear();
      return;
    }
    if (e != EEXIST) return fail(s, save_status::write_failed, e);
    if (!job.replace) return fail(s, save_status::taken, EEXIST);
    // Something came to stand there meanwhile: it is replaced, as an
    // existing file would be.
  }
  if (s.tmp.empty())
    if (int e = link_unnamed_hidden(s.fd.get(), folder_of(s.path), base_of(s.path), "", s.tmp))
      return fail(s, save_status::write_failed, e);
  if (::rename(s.tmp.c_str(), s.path.c_str()) == 0) {
    s.tmp.clear();
    return;
  }
  const int e = errno;
  drop_temp(s);
  if (e != EPERM && e != EACCES) return fail(s, save_status::write_failed, e);
  fd_owner target = open_target(s.path);
  if (!target) return fail(s, save_status::cannot_create, errno);
  s.result = write_in_place(target.get(), s.path, job.data, job.n, s.out_of_fds);
  s.fd = std::move(target);
}

// Writes the jobs: a few temporary files at a time are filled, their
// write-out started together, each waited for and named; the folders that
// got a name are flushed at the end, once each.
std::vector<save_result> write_jobs(const std::vector<write_job>& jobs) {
  std::vector<save_result> results(jobs.size());
  std::vector<std::optional<std::string>> named_in(jobs.size());  // the folder whose entry changed
  std::map<dev_t, int> flush_error;  // a file system that failed a flush

  std::size_t next = 0;
  while (next < jobs.size()) {
    std::vector<staged_file> chunk;
    while (next < jobs.size() && chunk.size() < open_at_once) {
      staged_file s;
      s.index = next;
      stage(s, jobs[next]);
      // Out of descriptors with nothing changed: again once this chunk is done.
      if (s.out_of_fds && !chunk.empty()) break;
      ++next;
      if (s.pending)
        chunk.push_back(std::move(s));
      else
        results[s.index] = s.result;
    }
    // The write-out of every file starts at once; then each is waited for.
    for (staged_file& s : chunk) ::sync_file_range(s.fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    std::vector<dev_t> dev(chunk.size());
    for (std::size_t k = 0; k < chunk.size(); ++k) {
      staged_file& s = chunk[k];
      struct stat st {};
      if (::fstat(s.fd.get(), &st) != 0) {
        fail(s, save_status::write_failed, errno);
        continue;
      }
      dev[k] = st.st_dev;
      if (!flush_error.count(st.st_dev) && ::fdatasync(s.fd.get()) != 0) flush_error.emplace(st.st_dev, errno);
    }
    // After one failed flush no file of that file system is trusted, and
    // none of them gets its name.
    for (std::size_t k = 0; k < chunk.size(); ++k) {
      staged_file& s = chunk[k];
      if (s.pending) {
        if (auto bad = flush_error.find(dev[k]); bad != flush_error.end()) {
          fail(s, save_status::write_failed, bad->second);
        } else {
          name_file(s, jobs[s.index]);
          struct stat st {};
          if (s.result.status == save_status::ok && ::fstat(s.fd.get(), &st) == 0) s.result.written = id_from(st);
          // Still pending: it got its name, not an in-place write.
          if (s.result.status == save_status::ok && s.pending) named_in[s.index] = folder_of(s.path);
        }
      }
      results[s.index] = s.result;
    }
  }

  std::map<std::string, int> folder_error;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!named_in[i] || results[i].status != save_status::ok) continue;
    auto [at, first] = folder_error.emplace(*named_in[i], 0);
    if (first) at->second = sync_folder(*named_in[i]);
    if (at->second != 0) results[i] = failure(save_status::write_failed, at->second);
  }
  return results;
}

}  // namespace

bool host_file_id::operator==(const host_file_id& o) const {
  return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

std::optional<host_file_id> host_file_id_of(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return std::nullopt;
  return id_from(st);
}

std::string save_result::reason() const {
  if (status != save_status::write_failed || error == 0) return "";
  return std::string(" (") + std::strerror(error) + ")";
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
  return write_jobs({write_job{name, data, n, true}}).front();
}

save_result save_new_host_file(const std::string& name, const unsigned char* data, std::size_t n) {
  return write_jobs({write_job{name, data, n, false}}).front();
}

std::optional<std::size_t> host_file_batch::add(std::string name, std::vector<unsigned char> data) {
  // The file itself after links where it exists, else the folder it would
  // be made in and its name there.
  std::string target;
  std::string path;
  bool exists = false;
  struct stat st {};
  if (resolve_links(name, path, exists, st) == 0 &&
      (exists || ::stat(folder_path(folder_of(path)).c_str(), &st) == 0)) {
    target.append(exists ? "f" : "n").append(std::to_string(st.st_dev)).append(":").append(std::to_string(st.st_ino));
    if (!exists) target.append("/").append(base_of(path));
  }
  if (!target.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].target == target) return i;
  }
  entry e;
  e.name = std::move(name);
  e.owned = std::move(data);
  e.target = std::move(target);
  entries_.push_back(std::move(e));
  return std::nullopt;
}

std::vector<save_result> host_file_batch::commit() {
  std::vector<write_job> jobs;
  jobs.reserve(entries_.size());
  for (const entry& e : entries_) jobs.push_back(write_job{e.name, e.owned.data(), e.owned.size(), true});
  std::vector<save_result> results = write_jobs(jobs);
  entries_.clear();
  return results;
}

bool host_make_folder(const std::string& folder) {
  if (folder.find('\0') != std::string::npos || ::mkdir(folder.c_str(), 0777) != 0) return false;
  // The new folder is an entry of its parent: flushed there, it and what is
  // saved into it survive a crash.
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return sync_folder(folder_of(path)) == 0;
}
