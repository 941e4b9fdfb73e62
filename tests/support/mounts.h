#pragma once
// A small file system mounted for one test: tmpfs, or ext2 or ext4 on a loop
// device, so that a full disk, holes and reservations are the host's own.
// Mounting needs root; where it cannot be done the test says why and skips.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

class small_fs {
 public:
  // KIND is "tmpfs", "ext2" or "ext4", of SIZE_KIB; MKFS_OPTIONS go to mkfs.
  // Mounted on AT, a folder the caller made, or on a folder of its own.
  small_fs(const std::string& kind, std::size_t size_kib, const std::string& mkfs_options = "",
           const std::filesystem::path& at = {});
  ~small_fs();
  small_fs(const small_fs&) = delete;
  small_fs& operator=(const small_fs&) = delete;

  // Empty when mounted, else why not.
  const std::string& why_not() const { return why_not_; }
  // The mount point, a folder that everyone may search.
  const std::filesystem::path& path() const { return mount_; }
  // Free bytes as root sees them, once what is pending is written.
  std::uintmax_t free_bytes() const;
  // Leaves KEEP bytes free, or up to 8 KiB more, with a file "filler".
  void fill(std::uintmax_t keep) const;

 private:
  std::filesystem::path base_, image_, mount_;
  bool mounted_ = false;
  std::string why_not_;
};

// Blocks of 512 bytes that a file holds (its holes hold none).
blkcnt_t blocks_of(const std::filesystem::path& p);
