// Preloaded into the binary under test (LD_PRELOAD) to fail, stop or kill it
// at a chosen call to the host. The rules come from KELPIX_FAULT,
// separated by commas:
//
//   CALL@N=ACTION    the Nth call of CALL (counted from 1)
//   CALL@N+=ACTION   the Nth call and every later one
//
// CALL is pwrite, pread, read, fallocate, ftruncate, fsync, fdatasync, sync_file_range,
// rename (rename and renameat), renameat2, link, linkat, unlink (unlink and
// unlinkat), tmpfile (an open() or openat() that asks for an unnamed file),
// lock (an fcntl() that sets a record lock) or fstatat. ACTION is an errno name (ENOSPC, EIO, EPERM, ...),
// KILL (SIGKILL before the call), STOP (SIGSTOP before the call, so that a
// test can act while the process waits) or SHORT (pwrite only: half of the
// bytes are written and their count returned).
//
// With KELPIX_FAULT_PROBE set, the shim creates that file when it loads: a
// test tells from it that the binary is linked dynamically.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum call_id { c_pwrite, c_pread, c_read, c_fallocate, c_ftruncate, c_fsync, c_fdatasync, c_sync_file_range, c_rename, c_renameat2,
               c_link, c_linkat, c_unlink, c_tmpfile, c_lock, c_fstatat, c_count };
const char* const call_names[c_count] = {"pwrite", "pread", "read", "fallocate", "ftruncate", "fsync",     "fdatasync", "sync_file_range",
                                         "rename", "renameat2", "link",      "linkat",    "unlink",    "tmpfile",
                                         "lock",   "fstatat"};

enum act { a_none, a_error, a_kill, a_stop, a_short };

struct rule {
  int call = -1;
  long from = 0;
  bool onwards = false;
  act action = a_none;
  int error = 0;
};

constexpr int max_rules = 16;
rule parsed[max_rules];  // the rules, as read
int rule_count = 0;
long calls[c_count];

struct errno_name {
  const char* name;
  int value;
};
const errno_name errno_names[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EPERM", EPERM},   {"EACCES", EACCES},
                                  {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"EXDEV", EXDEV},   {"EINTR", EINTR},
                                  {"EROFS", EROFS},   {"EMFILE", EMFILE}, {"ENOSYS", ENOSYS}, {"EOPNOTSUPP", EOPNOTSUPP},
                                  {"EINVAL", EINVAL}, {"EEXIST", EEXIST}};

void parse_rule(const char* text, std::size_t len) {
  if (rule_count == max_rules) return;
  char buf[96];
  if (len >= sizeof buf) return;
  std::memcpy(buf, text, len);
  buf[len] = '\0';
  char* at = std::strchr(buf, '@');
  char* eq = std::strchr(buf, '=');
  if (!at || !eq || eq < at) return;
  *at = '\0';
  *eq = '\0';
  rule r;
  for (int c = 0; c < c_count; ++c)
    if (std::strcmp(buf, call_names[c]) == 0) r.call = c;
  char* end = nullptr;
  r.from = std::strtol(at + 1, &end, 10);
  r.onwards = end && *end == '+';
  const char* what = eq + 1;
  if (std::strcmp(what, "KILL") == 0) {
    r.action = a_kill;
  } else if (std::strcmp(what, "STOP") == 0) {
    r.action = a_stop;
  } else if (std::strcmp(what, "SHORT") == 0) {
    r.action = a_short;
  } else {
    for (const errno_name& e : errno_names)
      if (std::strcmp(what, e.name) == 0) {
        r.action = a_error;
        r.error = e.value;
      }
  }
  if (r.call < 0 || r.from < 1 || r.action == a_none) {
    std::fprintf(stderr, "fault shim: bad rule %s\n", text);
    std::abort();
  }
  parsed[rule_count++] = r;
}

__attribute__((constructor)) void load_rules() {
  if (const char* probe = std::getenv("KELPIX_FAULT_PROBE")) {
    int fd = ::open(probe, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
  }
  const char* rules = std::getenv("KELPIX_FAULT");
  if (!rules) return;
  while (*rules) {
    const char* comma = std::strchr(rules, ',');
    const std::size_t len = comma ? static_cast<std::size_t>(comma - rules) : std::strlen(rules);
    parse_rule(rules, len);
    rules += len;
    if (*rules == ',') ++rules;
  }
}

// The action for this call of CALL; counts it.
const rule* hit(int call) {
  const long n = ++calls[call];
  for (int i = 0; i < rule_count; ++i) {
    const rule& r = parsed[i];
    if (r.call == call && (n == r.from || (r.onwards && n > r.from))) return &r;
  }
  return nullptr;
}

// Kills or stops the process for such a rule; true when the call is to fail
// with the rule's errno.
bool fails(const rule* r) {
  if (!r) return false;
  if (r->action == a_kill) ::raise(SIGKILL);
  if (r->action == a_stop) ::raise(SIGSTOP);
  if (r->action == a_error) {
    errno = r->error;
    return true;
  }
  return false;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

ssize_t shim_pwrite(int fd, const void* buf, size_t n, off_t at) {
  using fn = ssize_t (*)(int, const void*, size_t, off_t);
  static fn real = next<fn>("pwrite");
  const rule* r = hit(c_pwrite);
  if (r && r->action == a_short && n > 1) return real(fd, buf, n / 2, at);
  if (fails(r)) return -1;
  return real(fd, buf, n, at);
}

ssize_t shim_pread(int fd, void* buf, size_t n, off_t at) {
  using fn = ssize_t (*)(int, void*, size_t, off_t);
  static fn real = next<fn>("pread");
  if (fails(hit(c_pread))) return -1;
  return real(fd, buf, n, at);
}

ssize_t shim_read(int fd, void* buf, size_t n) {
  using fn = ssize_t (*)(int, void*, size_t);
  static fn real = next<fn>("read");
  if (fails(hit(c_read))) return -1;
  return real(fd, buf, n);
}

int shim_fallocate(int fd, int mode, off_t at, off_t len) {
  using fn = int (*)(int, int, off_t, off_t);
  static fn real = next<fn>("fallocate");
  if (fails(hit(c_fallocate))) return -1;
  return real(fd, mode, at, len);
}

int shim_ftruncate(int fd, off_t len) {
  using fn = int (*)(int, off_t);
  static fn real = next<fn>("ftruncate");
  if (fails(hit(c_ftruncate))) return -1;
  return real(fd, len);
}

int shim_open(const char* path, int flags, mode_t mode) {
  using fn = int (*)(const char*, int, ...);
  static fn real = next<fn>("open");
  if ((flags & O_TMPFILE) == O_TMPFILE && fails(hit(c_tmpfile))) return -1;
  return real(path, flags, mode);
}

int shim_openat(int dir, const char* path, int flags, mode_t mode) {
  using fn = int (*)(int, const char*, int, ...);
  static fn real = next<fn>("openat");
  if ((flags & O_TMPFILE) == O_TMPFILE && fails(hit(c_tmpfile))) return -1;
  return real(dir, path, flags, mode);
}

bool sets_a_lock(int cmd) { return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW; }

int shim_fcntl(int fd, int cmd, void* arg) {
  using fn = int (*)(int, int, ...);
  static fn real = next<fn>("fcntl");
  if (sets_a_lock(cmd) && fails(hit(c_lock))) return -1;
  return real(fd, cmd, arg);
}

// Off_t is 64 bits wide here: fstatat and fstatat64 are the same call.
int shim_fstatat(int dir, const char* path, void* st, int flags) {
  using fn = int (*)(int, const char*, void*, int);
  static fn real = next<fn>("fstatat");
  if (fails(hit(c_fstatat))) return -1;
  return real(dir, path, st, flags);
}


}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) { return shim_pwrite(fd, buf, n, at); }
ssize_t pread(int fd, void* buf, size_t n, off_t at) { return shim_pread(fd, buf, n, at); }
ssize_t read(int fd, void* buf, size_t n) { return shim_read(fd, buf, n); }
int fallocate(int fd, int mode, off_t at, off_t len) { return shim_fallocate(fd, mode, at, len); }
int ftruncate(int fd, off_t len) { return shim_ftruncate(fd, len); }
int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  va_end(ap);
  return shim_open(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  va_end(ap);
  return shim_openat(dir, path, flags, mode);
}
// Every command's third argument fits in a pointer.
int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return shim_fcntl(fd, cmd, arg);
}
int fstatat(int dir, const char* path, struct stat* st, int flags) { return shim_fstatat(dir, path, st, flags); }
int fstatat64(int dir, const char* path, struct stat64* st, int flags) { return shim_fstatat(dir, path, st, flags); }
// Off_t is 64 bits wide here: the 64 names are the same calls.
ssize_t pwrite64(int, const void*, size_t, off_t) __attribute__((alias("pwrite")));
ssize_t pread64(int, void*, size_t, off_t) __attribute__((alias("pread")));
int fallocate64(int, int, off_t, off_t) __attribute__((alias("fallocate")));
int ftruncate64(int, off_t) __attribute__((alias("ftruncate")));
int open64(const char*, int, ...) __attribute__((alias("open")));
int openat64(int, const char*, int, ...) __attribute__((alias("openat")));
int fcntl64(int, int, ...) __attribute__((alias("fcntl")));

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (fails(hit(c_fsync))) return -1;
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = next<int (*)(int)>("fdatasync");
  if (fails(hit(c_fdatasync))) return -1;
  return real(fd);
}

int sync_file_range(int fd, off_t at, off_t len, unsigned int flags) {
  static auto real = next<int (*)(int, off_t, off_t, unsigned int)>("sync_file_range");
  if (fails(hit(c_sync_file_range))) return -1;
  return real(fd, at, len, flags);
}

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  if (fails(hit(c_rename))) return -1;
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  if (fails(hit(c_rename))) return -1;
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (fails(hit(c_renameat2))) return -1;
  return real(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("link");
  if (fails(hit(c_link))) return -1;
  return real(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (fails(hit(c_linkat))) return -1;
  return real(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
  static auto real = next<int (*)(const char*)>("unlink");
  if (fails(hit(c_unlink))) return -1;
  return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  static auto real = next<int (*)(int, const char*, int)>("unlinkat");
  if (fails(hit(c_unlink))) return -1;
  return real(dir, path, flags);
}

}  // extern "C"
