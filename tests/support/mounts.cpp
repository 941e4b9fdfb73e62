/*
 * Mounts a throwaway file system for a test and removes it afterwards. The constructor makes a
 * base folder under the temp directory and mounts either tmpfs of the asked size or a loop-mounted
 * image file that mkfs formats. Whenever it gives up, it leaves a reason in why_not_ and returns.
 * free_bytes and fill measure and use up space on the mount, and blocks_of tells how much a file
 * really occupies.
 */
#include "support/mounts.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/host_tools.h"

namespace fs = std::filesystem;

small_fs::small_fs(const std::string& kind, std::size_t size_kib, const std::string& mkfs_options,
                   const fs::path& at) {
  // Returning here leaves base_ empty, so the destructor has nothing to remove.
  if (::geteuid() != 0) {
    why_not_ = "mounting a file system needs root";
    return;
  }
  std::string t = (fs::temp_directory_path() / "kelpix-fs-XXXXXX").string();
  if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
  base_ = t;
  ::chmod(base_.c_str(), 0755);
  mount_ = at.empty() ? base_ / "m" : at;
  fs::create_directories(mount_);
  if (kind == "tmpfs") {
    const std::string opt = "size=" + std::to_string(size_kib) + "k";
    mounted_ = ::mount("tmpfs", mount_.c_str(), "tmpfs", 0, opt.c_str()) == 0;
  } else {
    const std::string mkfs = "mkfs." + kind;
    if (!have_tool(mkfs)) {
      why_not_ = mkfs + " is missing (Debian: e2fsprogs)";
      return;
    }
    image_ = base_ / "fs.img";
    // One shell chain: truncate makes a sparse image of size_kib KiB, mkfs forces a file system
    // onto it with no reserved blocks and 1024-byte blocks, then it is loop-mounted. && stops at
    // the first failing step, so status 0 means every step worked.
    const std::string cmd = "truncate -s " + std::to_string(size_kib) + "K " + image_.string() + " && " + mkfs +
                            " -q -F -m 0 -b 1024 " + mkfs_options + " " + image_.string() +
                            " >/dev/null 2>&1 && mount -o loop " + image_.string() + " " + mount_.string() +
                            " >/dev/null 2>&1";
    mounted_ = std::system(cmd.c_str()) == 0;
  }
  if (!mounted_) {
    why_not_ = "cannot mount a " + kind + " here";
    return;
  }
  ::chmod(mount_.c_str(), 0777);
}

small_fs::~small_fs() {
  // A lazy detach does not fail on a busy mount; removing base_ takes the image file and the
  // default mount folder, but not a folder the caller passed as at.
  if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
  std::error_code ec;
  if (!base_.empty()) fs::remove_all(base_, ec);
}

// syncfs first so that pending writes show in the count; f_bfree includes root-reserved blocks,
// the view root has. Returns 0 when statvfs fails.
std::uintmax_t small_fs::free_bytes() const {
  const int fd = ::open(mount_.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
  struct statvfs v {};
  if (::statvfs(mount_.c_str(), &v) != 0) return 0;
  return static_cast<std::uintmax_t>(v.f_bfree) * v.f_frsize;
}

// Each of up to six rounds measures free space. Inside [keep, keep + 8192) it stops; below keep it
// shrinks the filler by the shortfall, never under zero; above it, it writes the excess in 64 KiB
// pieces from the filler's current end. With keep 10000 and 50000 free, 40000 bytes go in; if
// metadata then leaves 9000 free, the next round cuts 1000.
void small_fs::fill(std::uintmax_t keep) const {
  const fs::path filler = mount_ / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) throw std::runtime_error("cannot make the filler");
  const std::string bytes(65536, 'f');
  std::uintmax_t size = 0;
  // The filler's own indirect blocks take space too: a few rounds get close.
  for (int round = 0; round < 6; ++round) {
    const std::uintmax_t now = free_bytes();
    if (now >= keep && now < keep + 8192) break;
    if (now < keep) {
      size -= std::min(size, keep - now);
      if (::ftruncate(fd, static_cast<off_t>(size)) != 0) break;
      continue;
    }
    for (std::uintmax_t want = size + (now - keep); size < want;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(bytes.size(), want - size));
      const ssize_t w = ::pwrite(fd, bytes.data(), n, static_cast<off_t>(size));
      if (w <= 0) break;
      size += static_cast<std::uintmax_t>(w);
    }
  }
  ::close(fd);
}

// st_blocks counts 512-byte units; -1 means stat failed.
blkcnt_t blocks_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_blocks : -1;
}
