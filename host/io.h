#pragma once
// The writers' small tools: an owned descriptor and whole reads and writes
// at an offset, with the holes of a sparse file. Failures as in
// host/result.h.
#include <sys/types.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "host/result.h"

// A descriptor, closed when it goes out of scope.
class fd_owner {
 public:
  fd_owner() = default;
  explicit fd_owner(int fd) : fd_(fd) {}
  fd_owner(const fd_owner&) = delete;
  fd_owner& operator=(const fd_owner&) = delete;
  fd_owner(fd_owner&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  fd_owner& operator=(fd_owner&& o) noexcept;
  ~fd_owner() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// A descriptor from a call that gives -1 with errno on failure.
host_result<fd_owner> opened_fd(int fd);

bool out_of_descriptors(int e);

// Writes n bytes at offset at; done counts the bytes that landed. 0, or the
// errno when they did not all land.
[[nodiscard]] int write_all_at(int fd, const unsigned char* data, std::size_t n, off_t at, std::size_t& done);
[[nodiscard]] int write_all_at(int fd, const unsigned char* data, std::size_t n, off_t at);

// The first n bytes; a failure when they cannot all be read.
host_result<std::vector<unsigned char>> read_all(int fd, std::size_t n);

// A run of bytes, [begin, end).
struct byte_range {
  off_t begin = 0;
  off_t end = 0;
};

// The holes of the first size bytes of a file, as the host reports them
// (none where it cannot tell).
std::vector<byte_range> find_holes(int fd, off_t size);

// The parts of [0, size) that are not holes.
std::vector<byte_range> data_ranges(const std::vector<byte_range>& holes, off_t size);

// Writes the bytes of data that lie in the ranges, clipped to [from, to).
// 0 or an errno.
[[nodiscard]] int write_ranges(int fd, const std::vector<unsigned char>& data, const std::vector<byte_range>& ranges,
                               off_t from, off_t to);

// A write by a user without the right to keep them clears the set-id bits
// of a file; its owner sets them again here, where they may. MODE: the
// file's mode before.
void restore_set_id_bits(int fd, mode_t mode);

// EFBIG when n bytes would pass the process's file-size limit, else 0.
[[nodiscard]] int check_size_limit(std::size_t n);
