/*
 * Owns descriptors and does whole positioned reads and writes, which retry on EINTR and turn a
 * zero-byte result into EIO so they cannot loop forever. find_holes asks the host for holes with
 * SEEK_HOLE and SEEK_DATA, data_ranges takes their complement, and write_ranges uses those ranges
 * to write a buffer back only where the file held data, clipped to a window.
 */
#include "host/io.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

fd_owner& fd_owner::operator=(fd_owner&& o) noexcept {
  // Without this check, reset would close the descriptor and then take the -1 it left, losing it.
  if (this != &o) {
    reset();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void fd_owner::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

host_result<fd_owner> opened_fd(int fd) {
  if (fd < 0) return host_failure<fd_owner>(errno);
  return host_value(fd_owner(fd));
}

bool out_of_descriptors(int e) { return e == EMFILE || e == ENFILE; }

int write_all_at(int fd, const unsigned char* data, std::size_t n, off_t at, std::size_t& done) {
  done = 0;
  while (done < n) {
    // pwrite leaves the file offset alone; after a short write the loop goes on from done.
    ssize_t w = ::pwrite(fd, data + done, n - done, at + static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

int write_all_at(int fd, const unsigned char* data, std::size_t n, off_t at) {
  std::size_t done = 0;
  return write_all_at(fd, data, n, at, done);
}

host_result<std::vector<unsigned char>> read_all(int fd, std::size_t n) {
  std::vector<unsigned char> out(n);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return host_failure<std::vector<unsigned char>>(errno);
    if (r == 0) return host_failure<std::vector<unsigned char>>(EIO);  // shorter than its size said
    got += static_cast<std::size_t>(r);
  }
  return host_value(std::move(out));
}

std::vector<byte_range> find_holes(int fd, off_t size) {
  std::vector<byte_range> holes;
  off_t at = 0;
  while (at < size) {
    const off_t hole = ::lseek(fd, at, SEEK_HOLE);
    // A hole at size is only the end of the file, not a hole of its own.
    if (hole < 0 || hole >= size) break;  // no holes, or none the host tells of
    off_t data = ::lseek(fd, hole, SEEK_DATA);
    if (data < 0 || data > size) data = size;  // ENXIO: a hole up to the end
    // Stops when the host's answer makes no progress, so the loop always ends.
    if (data <= hole) break;
    holes.push_back({hole, data});
    at = data;
  }
  return holes;
}

std::vector<byte_range> data_ranges(const std::vector<byte_range>& holes, off_t size) {
  std::vector<byte_range> out;
  off_t at = 0;
  for (const byte_range& h : holes) {
    if (h.begin > at) out.push_back({at, h.begin});
    // Example: holes [4,8) and [12,16) of size 20 give the data ranges [0,4), [8,12) and [16,20).
    at = std::max(at, h.end);
  }
  if (at < size) out.push_back({at, size});
  return out;
}

int write_ranges(int fd, const std::vector<unsigned char>& data, const std::vector<byte_range>& ranges, off_t from,
                 off_t to) {
  for (const byte_range& r : ranges) {
    const off_t b = std::max(r.begin, from);
    // Also clipped to the buffer, so it never reads past data.
    const off_t e = std::min({r.end, to, static_cast<off_t>(data.size())});
    if (b >= e) continue;
    if (int err = write_all_at(fd, data.data() + b, static_cast<std::size_t>(e - b), b)) return err;
  }
  return 0;
}

int check_size_limit(std::size_t n) {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(n) > lim.rlim_cur)
    return EFBIG;
  return 0;
}

void restore_set_id_bits(int fd, mode_t mode) {
  struct stat now {};
  // Only when a set-id bit was set before and the mode has changed since; a failed fchmod is
  // ignored.
  if ((mode & (S_ISUID | S_ISGID)) && ::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (mode & 07777))
    (void)::fchmod(fd, mode & 07777);
}
