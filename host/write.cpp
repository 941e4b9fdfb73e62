#include "host/write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <utility>

#include "host/in_place.h"
#include "host/temp_file.h"

namespace {

// Temporary files a batch keeps open at one time.
constexpr std::size_t open_at_once = 16;

// The names of the extended attributes of an open file (a host without them
// gives an empty list).
host_result<std::vector<std::string>> list_xattrs(int fd) {
  using names_t = std::vector<std::string>;
  ssize_t n = ::flistxattr(fd, nullptr, 0);
  if (n < 0) return errno == ENOTSUP ? host_value(names_t{}) : host_failure<names_t>(errno);
  std::string buf(static_cast<std::size_t>(n), '\0');
  n = ::flistxattr(fd, buf.data(), buf.size());
  if (n < 0) return host_failure<names_t>(errno);
  buf.resize(static_cast<std::size_t>(n));
  names_t names;
  for (std::size_t p = 0; p < buf.size();) {
    std::size_t end = buf.find('\0', p);
    if (end == std::string::npos) end = buf.size();
    if (end > p) names.push_back(buf.substr(p, end - p));
    p = end + 1;
  }
  return host_value(std::move(names));
}

// Gives the temporary file exactly the extended attributes of the target;
// 0, or the errno of one that cannot be carried over.
[[nodiscard]] int copy_xattrs(int from, int to) {
  const host_result<std::vector<std::string>> want = list_xattrs(from);
  if (!want) return want.error;
  const host_result<std::vector<std::string>> have = list_xattrs(to);
  if (!have) return have.error;
  // What the new file inherited from its folder but the target lacks.
  for (const std::string& name : *have)
    if (std::find(want->begin(), want->end(), name) == want->end() && ::fremovexattr(to, name.c_str()) != 0)
      return errno;
  for (const std::string& name : *want) {
    ssize_t n = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (n < 0) return errno;
    std::vector<char> value(static_cast<std::size_t>(n));
    n = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (n < 0) return errno;
    if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) != 0) return errno;
  }
  return 0;
}

// Makes the temporary file look like the target: owner, group, permission
// bits, extended attributes. 0, or the errno of what cannot be done.
[[nodiscard]] int carry_over(int target, int tmp, const struct stat& st) {
  struct stat now {};
  if (::fstat(tmp, &now) != 0) return errno;
  if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) && ::fchown(tmp, st.st_uid, st.st_gid) != 0)
    return errno;
  if (::fchmod(tmp, st.st_mode & 07777) != 0) return errno;
  return copy_xattrs(target, tmp);
}

// Opens the existing entry T for writing, and for reading too where the user
// may (to keep the old bytes of an in-place write); refused exactly when the
// host refuses to open it for writing. EAGAIN when it is no longer the file
// that was resolved.
host_result<fd_owner> open_existing(const host_target& t) {
  const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  host_result<fd_owner> fd = opened_fd(::openat(t.folder->fd(), t.base.c_str(), O_RDWR | flags));
  if (!fd && fd.error == EACCES) fd = opened_fd(::openat(t.folder->fd(), t.base.c_str(), O_WRONLY | flags));
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return host_failure<fd_owner>(errno);
  if (!S_ISREG(st.st_mode) || st.st_dev != t.st.st_dev || st.st_ino != t.st.st_ino)
    return host_failure<fd_owner>(EAGAIN);  // changed under us
  return fd;
}

// Whether the open file is the one this run wrote, byte for byte (a file
// that cannot be read is not).
bool is_own(int fd, const struct stat& st, const own_file& own) {
  if (static_cast<std::size_t>(st.st_size) != own.bytes.size()) return false;
  const host_result<std::vector<unsigned char>> now = read_all(fd, own.bytes.size());
  return now && own.is({st.st_dev, st.st_ino}, *now);
}

// Whether the name T still holds the run's own file, read again just before
// it changes hands: a file made anew meanwhile can get the same inode number.
bool still_own(const host_target& t, const own_file& own) {
  const host_result<fd_owner> fd =
      opened_fd(::openat(t.folder->fd(), t.base.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  return fd && ::fstat(fd->get(), &st) == 0 && S_ISREG(st.st_mode) && is_own(fd->get(), st, own);
}

// One file on its way to the host.
struct staged_file {
  std::size_t index = 0;
  host_target target;
  temp_file tmp;       // the new bytes, while they wait for their name
  bool named = false;  // got its name (and its folder must be flushed)
  save_result result;
  bool pending() const { return static_cast<bool>(tmp); }
  void fail(save_status s, int e) {
    tmp.discard();
    result = save_failure(s, e);
  }
  // The temporary file has its name now.
  void got_name() {
    named = true;
    result.written = file_id_of(tmp.fd()).value;  // zeros where unknown
  }
  void fail_open(int e) { fail(save_status::cannot_create, e); }
  // Stopped for want of a descriptor, before anything changed: tried again
  // once the files open now are done.
  bool try_again() const {
    return (result.status == save_status::cannot_create || result.status == save_status::write_failed) &&
           out_of_descriptors(result.error);
  }
};

// Stage one: the bytes in a temporary file (pending), or the file already
// written in place, or a failure.
void stage(staged_file& s, const write_job& job, folder_cache& folders) {
  if (job.name.empty()) return s.fail(save_status::cannot_create, ENOENT);
  // A name that must stay free, or hold the run's own file, is looked at
  // once, when it is resolved, and a link there is not followed: a new file
  // never goes where anything stands, the run's own file is a regular one.
  const bool plain = job.mode == write_mode::replace;
  host_result<host_target> resolved = resolve_target(job.name, &folders, plain);
  if (!resolved) return s.fail_open(resolved.error);
  s.target = std::move(*resolved);
  const host_target& t = s.target;
  if (!plain && t.exists && (job.mode == write_mode::new_only || !S_ISREG(t.st.st_mode)))
    return s.fail(save_status::taken, EEXIST);
  if (t.exists && !S_ISREG(t.st.st_mode)) return s.fail(save_status::cannot_create, EISDIR);
  // Nothing is created or touched for a file that cannot fit.
  if (int e = check_size_limit(job.n)) return s.fail(save_status::write_failed, e);

  auto fill = [&](temp_file tmp) {
    s.tmp = std::move(tmp);
    if (int e = write_all_at(s.tmp.fd(), job.data, job.n, 0)) s.fail(save_status::write_failed, e);
  };
  if (!t.exists) {
    host_result<temp_file> tmp = temp_file::make(t.folder, t.base, 0666);
    if (!tmp) return s.fail_open(tmp.error);
    return fill(std::move(*tmp));
  }
  const host_result<fd_owner> target = open_existing(t);
  if (!target) return s.fail_open(target.error);
  if (t.st.st_nlink == 1 && t.folder->may_replace(t.st)) {
    // (Written in place, the run's own file is checked under the lock.)
    if (job.mode == write_mode::own && !is_own(target->get(), t.st, *job.own))
      return s.fail(save_status::taken, EEXIST);
    host_result<temp_file> tmp = temp_file::make(t.folder, t.base, 0600);
    // What cannot be carried over is kept by writing in place instead.
    if (tmp && carry_over(target->get(), tmp->fd(), t.st) == 0) {
      fill(std::move(*tmp));
      if (s.pending()) restore_set_id_bits(s.tmp.fd(), t.st.st_mode);
      return;
    }
    if (!tmp && out_of_descriptors(tmp.error)) return s.fail_open(tmp.error);
  }
  s.result = write_in_place(t, target->get(), job.data, job.n, job.own);
}

// Stage two, for a chunk: the write-out of every pending file starts at
// once, then each is waited for. After one failed flush no file of that file
// system is trusted, in this chunk or a later one, and none gets its name.
void write_out(std::vector<staged_file>& chunk, std::map<dev_t, int>& flush_error) {
  for (staged_file& s : chunk)
    if (s.pending()) (void)::sync_file_range(s.tmp.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);  // only a start: the flush tells
  std::vector<dev_t> dev(chunk.size());
  for (std::size_t k = 0; k < chunk.size(); ++k) {
    staged_file& s = chunk[k];
    if (!s.pending()) continue;
    struct stat st {};
    if (::fstat(s.tmp.fd(), &st) != 0) {
      s.fail(save_status::write_failed, errno);
      continue;
    }
    dev[k] = st.st_dev;
    if (!flush_error.count(st.st_dev) && ::fdatasync(s.tmp.fd()) != 0) flush_error.emplace(st.st_dev, errno);
  }
  for (std::size_t k = 0; k < chunk.size(); ++k)
    if (chunk[k].pending())
      if (auto bad = flush_error.find(dev[k]); bad != flush_error.end()) chunk[k].fail(save_status::write_failed, bad->second);
}

// The rename over the old file failed with E: a sticky folder seen too late
// (EPERM, EACCES) is written in place, anything else is a failure.
void rename_failed(staged_file& s, const write_job& job, int e) {
  const host_target& t = s.target;
  s.tmp.discard();
  if (e != EPERM && e != EACCES) return s.fail(save_status::write_failed, e);
  if (!t.exists) return s.fail(save_status::cannot_create, e);
  const host_result<fd_owner> target = open_existing(t);
  if (!target) return s.fail(save_status::cannot_create, target.error);
  s.result = write_in_place(t, target->get(), job.data, job.n, job.own);
}

// Stage three: a flushed temporary file gets its name. A rename that the
// host forbids after all (a sticky folder seen too late) falls back to
// writing in place.
void give_name(staged_file& s, const write_job& job) {
  const host_target& t = s.target;
  if (!t.exists) {
    // Linked under the name directly: the name never shows a temporary file.
    const int e = s.tmp.keep_as_new();
    if (e == 0) return s.got_name();
    if (e != EEXIST) return s.fail(save_status::write_failed, e);
    // Something came to stand there meanwhile: only a plain replace goes on.
    if (job.mode != write_mode::replace) return s.fail(save_status::taken, EEXIST);
  } else if (job.mode == write_mode::own) {
    // The run's own file is replaced only while the name still holds it: the
    // file is made ready for the rename first, so that no call stands
    // between that check and the rename it guards.
    if (int e = s.tmp.ready_to_rename()) return rename_failed(s, job, e);
    if (!still_own(t, *job.own)) return s.fail(save_status::taken, EEXIST);
  }
  const int e = s.tmp.keep_over();
  if (e == 0) return s.got_name();
  rename_failed(s, job, e);
}

// Stage four: each folder where a name changed is flushed once; its files
// have their new bytes and names whatever that gives, and say so.
void flush_folders(const std::vector<folder_ref>& named_in, std::vector<save_result>& results) {
  std::map<const host_folder*, int> folder_error;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!named_in[i] || results[i].status != save_status::ok) continue;
    auto [at, first] = folder_error.emplace(named_in[i].get(), 0);
    if (first) at->second = named_in[i]->flush();
    if (at->second != 0) {
      results[i].status = save_status::not_flushed;
      results[i].error = at->second;
    }
  }
}

}  // namespace

std::vector<save_result> write_jobs(const std::vector<write_job>& jobs, folder_cache& folders) {
  std::vector<save_result> results(jobs.size());
  std::vector<folder_ref> named_in(jobs.size());
  std::map<dev_t, int> flush_error;  // a file system that failed a flush

  std::size_t next = 0;
  while (next < jobs.size()) {
    std::vector<staged_file> chunk;
    while (next < jobs.size() && chunk.size() < open_at_once) {
      staged_file s;
      s.index = next;
      stage(s, jobs[next], folders);
      // Out of descriptors with nothing changed: again once this chunk is done.
      if (s.try_again() && !chunk.empty()) break;
      ++next;
      chunk.push_back(std::move(s));
    }
    write_out(chunk, flush_error);
    for (staged_file& s : chunk) {
      if (s.pending()) give_name(s, jobs[s.index]);
      if (s.named && s.result.status == save_status::ok) named_in[s.index] = s.target.folder;
      results[s.index] = s.result;
    }
  }
  flush_folders(named_in, results);
  return results;
}
