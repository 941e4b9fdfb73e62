#include "host/temp_file.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

// Longest name of one folder entry on the hosts we run on.
constexpr std::size_t name_max = 255;

// Whether an unnamed file can be given a name later: that takes /proc, or
// the right to link any open file.
bool can_name_unnamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
  return can;
}

// A fresh hidden name ".BASE~xxxxxx" + TAIL for an entry beside BASE, within
// the host's limit on a name whatever the length of BASE.
std::string hidden_name(const std::string& base, const std::string& tail) {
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
  std::string name = ".";
  name.append(base, 0, keep).append("~").append(suffix).append(tail);
  return name;
}

// Tries fresh hidden names with TRY until one is not taken: TRY returns 0,
// EEXIST to try another, or an errno to stop.
template <class F>
[[nodiscard]] int with_hidden_name(const std::string& base, const std::string& tail, std::string& name, F&& try_name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = hidden_name(base, tail);
    const int e = try_name(name);
    if (e != EEXIST) {
      if (e != 0) name.clear();
      return e;
    }
  }
  name.clear();
  return EEXIST;
}

}  // namespace

temp_file::temp_file(temp_file&& o) noexcept { *this = std::move(o); }

temp_file& temp_file::operator=(temp_file&& o) noexcept {
  if (this != &o) {
    discard();
    folder_ = std::move(o.folder_);
    base_ = std::move(o.base_);
    fd_ = std::move(o.fd_);
    name_ = std::exchange(o.name_, std::string());
    unnamed_ = o.unnamed_;
    kept_ = o.kept_;
  }
  return *this;
}

host_result<temp_file> temp_file::make(folder_ref folder, const std::string& base, mode_t mode) {
  temp_file t;
  t.folder_ = std::move(folder);
  t.base_ = base;
  const int dir = t.folder_->fd();
  if (can_name_unnamed()) {
    t.fd_ = fd_owner(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (t.fd_) {
      t.unnamed_ = true;
      return host_value(std::move(t));
    }
    // Hosts or file systems without unnamed files say so in several ways.
    if (errno != EISDIR && errno != EINVAL && errno != EOPNOTSUPP) return host_failure<temp_file>(errno);
  }
  std::string name;
  const int e = with_hidden_name(base, "", name, [&](const std::string& n) {
    t.fd_ = fd_owner(::openat(dir, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    return t.fd_ ? 0 : errno;
  });
  if (e != 0) return host_failure<temp_file>(e);
  t.name_ = name;
  return host_value(std::move(t));
}

int temp_file::link_to(const std::string& name) {
  const int dir = folder_->fd();
  if (::linkat(fd_.get(), "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
  if (::linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

int temp_file::move_to(const std::string& name) {
  const int dir = folder_->fd();
  if (::renameat2(dir, name_.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  // A link serves file systems without RENAME_NOREPLACE.
  if (e == EINVAL || e == ENOSYS || e == ENOTSUP) {
    e = ::linkat(dir, name_.c_str(), dir, name.c_str(), 0) == 0 ? 0 : errno;
    // The file has its new name either way; an old one left over is hidden.
    if (e == 0) (void)::unlinkat(dir, name_.c_str(), 0);
  }
  return e;
}

int temp_file::keep_as_new() {
  const int e = unnamed_ ? link_to(base_) : move_to(base_);
  if (e == 0) {
    name_ = base_;
    unnamed_ = false;
    kept_ = true;
  }
  return e;
}

int temp_file::ready_to_rename() { return unnamed_ ? name_hidden("") : 0; }

int temp_file::keep_over() {
  if (int e = ready_to_rename()) return e;
  if (::renameat(folder_->fd(), name_.c_str(), folder_->fd(), base_.c_str()) != 0) return errno;
  name_ = base_;
  kept_ = true;
  return 0;
}

int temp_file::name_hidden(const std::string& tail) {
  std::string name;
  const int e = with_hidden_name(base_, tail, name,
                                 [&](const std::string& n) { return unnamed_ ? link_to(n) : move_to(n); });
  if (e == 0) {
    name_ = name;
    unnamed_ = false;
  }
  return e;
}

int temp_file::remove() {
  int e = 0;
  if (!kept_ && !name_.empty() && folder_ && ::unlinkat(folder_->fd(), name_.c_str(), 0) != 0) e = errno;
  name_.clear();
  fd_.reset();
  return e;
}
