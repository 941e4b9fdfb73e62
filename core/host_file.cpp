#include "core/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

long host_file_size(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return 0;
  // The size is carried as a signed 32-bit count.
  return static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(st.st_size)));
}

namespace {

bool write_all(int fd, const unsigned char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

save_status save_host_file(const std::string& name, const unsigned char* data, std::size_t n) {
  if (name.empty()) return save_status::cannot_create;
  struct stat target {};
  bool exists = ::stat(name.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) return save_status::cannot_create;

  std::string tmpl = name + ".kelpix-XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return save_status::cannot_create;

  mode_t mode;
  if (exists) {
    mode = target.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  ok = ok && write_all(fd, data, n);
  ok = ok && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmpl.c_str(), name.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmpl.c_str());
    return save_status::write_failed;
  }
  return save_status::ok;
}

bool read_host_file(const std::string& name, std::vector<unsigned char>& out, std::size_t max_bytes) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  out.clear();
  // One allocation for the usual case of a file read whole.
  struct stat st {};
  if (::fstat(::fileno(f), &st) == 0 && st.st_size > 0)
    out.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes));
  unsigned char chunk[65536];
  bool ok = true;
  for (;;) {
    std::size_t r = std::fread(chunk, 1, sizeof chunk, f);
    if (r > 0) {
      if (out.size() + r > max_bytes) {
        ok = false;
        break;
      }
      out.insert(out.end(), chunk, chunk + r);
    }
    if (r < sizeof chunk) {
      if (std::ferror(f)) ok = false;
      break;
    }
  }
  std::fclose(f);
  return ok;
}

new_file_status save_new_host_file(const std::string& name, const unsigned char* data, std::size_t n) {
  if (name.empty()) return new_file_status::cannot_create;
  struct stat st {};
  // A name seen taken costs no write; the final link decides in any case.
  if (::lstat(name.c_str(), &st) == 0) return new_file_status::taken;

  std::string tmpl = name + ".kelpix-XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return new_file_status::cannot_create;
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  ok = ok && write_all(fd, data, n);
  ok = ok && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(tmpl.c_str());
    return new_file_status::write_failed;
  }
  // Both ways fail with EEXIST rather than replace a name that appeared in
  // the meantime; link() serves file systems without RENAME_NOREPLACE.
  if (::renameat2(AT_FDCWD, tmpl.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
    return new_file_status::ok;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    err = ::link(tmpl.c_str(), name.c_str()) == 0 ? 0 : errno;
    ::unlink(tmpl.c_str());
    if (err == 0) return new_file_status::ok;
  } else {
    ::unlink(tmpl.c_str());
  }
  return err == EEXIST ? new_file_status::taken : new_file_status::write_failed;
}
