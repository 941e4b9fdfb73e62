#include "host/in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/temp_file.h"

namespace {

// The largest old file that is written over in place: its bytes are kept in
// memory to put them back. Any disk image or tape is far smaller.
constexpr off_t keep_max = off_t{64} << 20;
// How long a lock held by another process is waited for, and how often it
// is tried again meanwhile.
constexpr std::chrono::seconds lock_wait{5};
constexpr std::chrono::milliseconds lock_retry{10};

// The next in-place writer of the file waits until this one is done, and
// this one waits a bounded time for another: anyone who may read a file can
// lock it. The lock is tried again and again against a monotonic deadline,
// so no signal the run inherited, blocked or ignored, can stretch the wait.
// EWOULDBLOCK when the wait ran out. Hosts without such locks are written
// unlocked.
[[nodiscard]] int lock_for_writing(int fd) {
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  const auto deadline = std::chrono::steady_clock::now() + lock_wait;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lk) == 0) return 0;
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return errno;
    if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
    std::this_thread::sleep_for(lock_retry);
  }
}

// The file system cannot do it at all (reserve space, punch a hole).
bool not_supported(int e) { return e == EOPNOTSUPP || e == ENOSYS; }

class in_place_write {
 public:
  in_place_write(const host_target& t, int fd, const unsigned char* data, std::size_t n)
      : t_(t), fd_(fd), data_(data), n_(n) {}

  save_result run(const own_file* own) {
    if (int e = lock_for_writing(fd_))
      return save_failure(e == EWOULDBLOCK ? save_status::locked : save_status::write_failed, e);
    if (save_result r = take_old(own); r.status != save_status::ok) return r;
    if (int e = make_copy()) return save_failure(save_status::write_failed, e);
    int e = reserve();
    // Without a reservation or a copy, a disk found full half-way would leave
    // a mixed file: the write goes ahead only where the space is there.
    if (e == 0 && !reserved_ && !copy_)
      if (int full = check_room()) return save_failure(save_status::write_failed, full);
    if (e == 0) e = write_new();
    if (e == 0) {
      save_result r;
      r.written = file_id_of(fd_).value;  // zeros where unknown
      drop_copy(r);
      return r;
    }
    if (undo() == 0) {
      save_result r = save_failure(save_status::write_failed, e);
      drop_copy(r);
      return r;
    }
    save_result r = save_failure(save_status::torn, e);
    if (copy_) {
      copy_.keep();
      r.copy = t_.folder->path() + copy_.name();
    }
    return r;
  }

 private:
  // The file as it stands: its bytes, its holes, and whether it is the one
  // the caller may replace.
  save_result take_old(const own_file* own) {
    if (::fstat(fd_, &st_) != 0) return save_failure(save_status::write_failed, errno);
    if (!S_ISREG(st_.st_mode)) return save_failure(save_status::cannot_create, EINVAL);
    if (st_.st_size > keep_max) return save_failure(save_status::write_failed, EFBIG);
    old_size_ = st_.st_size;
    // A file the user may write but not read cannot be put back; one that
    // fails to read is not written over.
    have_old_ = (::fcntl(fd_, F_GETFL) & O_ACCMODE) != O_WRONLY;
    if (have_old_) {
      host_result<std::vector<unsigned char>> old = read_all(fd_, static_cast<std::size_t>(old_size_));
      if (!old) return save_failure(save_status::write_failed, old.error);
      old_ = std::move(*old);
    }
    // A write-only descriptor tells the holes too: what the reservation
    // fills can be given back even where the old bytes cannot.
    holes_ = find_holes(fd_, old_size_);
    if (own && !(have_old_ && own->is({st_.st_dev, st_.st_ino}, old_)))
      return save_failure(save_status::taken, EEXIST);
    return save_result{};
  }

  // 0 once the copy is whole, flushed and named, or where none can be made
  // at all; else the errno that refuses the write.
  [[nodiscard]] int make_copy() {
    if (!have_old_) return 0;
    host_result<temp_file> made = temp_file::make(t_.folder, t_.base, 0600);
    if (!made) {
      const int e = made.error;
      if (e == EACCES || e == EPERM || e == EROFS) return 0;  // the folder takes no new file
      return e;
    }
    temp_file& c = *made;
    // Whoever may read the file may read its copy, and no one else.
    if (::fchown(c.fd(), st_.st_uid, st_.st_gid) != 0) (void)::fchown(c.fd(), static_cast<uid_t>(-1), st_.st_gid);
    (void)::fchmod(c.fd(), st_.st_mode & 0777);
    const std::vector<byte_range> data = data_ranges(holes_, old_size_);
    if (int e = write_ranges(c.fd(), old_, data, 0, old_size_)) return e;
    // A sparse copy that ends in a hole gets its length from a cut.
    if ((data.empty() || data.back().end < old_size_) && ::ftruncate(c.fd(), old_size_) != 0) return errno;
    if (::fsync(c.fd()) != 0) return errno;
    if (int e = c.name_hidden(".bak")) return e;
    if (int e = t_.folder->flush()) return e;
    copy_ = std::move(c);
    return 0;
  }

  // The copy has served; one that cannot be removed stays, and R names it.
  void drop_copy(save_result& r) {
    if (!copy_) return;
    const std::string shown = t_.folder->path() + copy_.name();
    if (int e = copy_.remove()) {
      r.copy = shown;
      r.copy_error = e;
    }
  }

  // Space for the whole range, holes included. File systems that cannot
  // reserve rely on the undo.
  [[nodiscard]] int reserve() {
    if (n_ == 0) return 0;
    reserved_ = true;
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n_)) == 0) return 0;
    if (not_supported(errno)) {
      reserved_ = false;
      return 0;
    }
    return errno;
  }

  // ENOSPC when the free space cannot hold what the write adds: the blocks
  // of the new length that the file does not hold now (its holes and what
  // lies past its end), and the mapping blocks they may need. 0 where the
  // host cannot tell; the write finds out then.
  [[nodiscard]] int check_room() const {
    struct statvfs v {};
    if (n_ == 0 || ::fstatvfs(fd_, &v) != 0 || v.f_frsize == 0) return 0;
    const std::uint64_t block = v.f_frsize;
    const std::uint64_t n = n_;
    // The blocks of [0, n) that hold data now; no more than the file holds
    // in all, for a host that tells no holes.
    std::uint64_t held = 0;
    for (const byte_range& r : data_ranges(holes_, old_size_)) {
      const std::uint64_t b = static_cast<std::uint64_t>(r.begin), e = std::min<std::uint64_t>(r.end, n);
      if (b < e) held += (e + block - 1) / block - b / block;
    }
    held = std::min<std::uint64_t>(held, static_cast<std::uint64_t>(st_.st_blocks) * 512 / block);
    const std::uint64_t want = (n + block - 1) / block;
    if (want <= held) return 0;
    const std::uint64_t added = want - held;
    // Each run of new blocks can need a block of pointers at every level of
    // an indirect map (block/4 pointers a block), a partial one at each end:
    // every hole that gets filled and the tail count as runs.
    const std::uint64_t per = std::max<std::uint64_t>(block / 4, 2);
    const std::uint64_t runs =
        1 + static_cast<std::uint64_t>(std::count_if(holes_.begin(), holes_.end(), [&](const byte_range& h) {
          return static_cast<std::uint64_t>(h.begin) < n;
        }));
    const std::uint64_t mapping = (added + per - 1) / per + (added + per * per - 1) / (per * per) + 3 * runs;
    const std::uint64_t free = ::geteuid() == 0 ? v.f_bfree : v.f_bavail;
    return added + mapping > free ? ENOSPC : 0;
  }

  [[nodiscard]] int write_new() {
    std::size_t done = 0;
    const int e = write_all_at(fd_, data_, n_, 0, done);
    touched_ = std::min(static_cast<off_t>(done), old_size_);
    if (e != 0) return e;
    if (::ftruncate(fd_, static_cast<off_t>(n_)) != 0) return errno;
    touched_ = old_size_;  // the old tail is gone too
    restore_set_id_bits(fd_, st_.st_mode);
    if (::fsync(fd_) != 0) return errno;
    return 0;
  }

  // The old bytes where they were written over, the old holes where they
  // were filled, the old length, flushed: 0, or the errno of what failed
  // (EIO where nothing can be put back). Without the old bytes only a file
  // none of whose bytes changed yet is put back.
  [[nodiscard]] int undo() {
    if (!have_old_ && touched_ > 0) return EIO;
    const off_t filled_end = std::max(touched_, reserved_ ? std::min(static_cast<off_t>(n_), old_size_) : off_t{0});
    std::vector<byte_range> filled;
    for (const byte_range& h : holes_)
      if (h.begin < filled_end) filled.push_back(h);
    const std::vector<byte_range> data = data_ranges(holes_, old_size_);
    off_t rewrite_from = touched_;
    for (const byte_range& h : filled) {
      if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, h.begin, h.end - h.begin) == 0) continue;
      if (!not_supported(errno) || !have_old_) return errno;
      // No punching here: a cut gives the holes back, and the old data after
      // the first of them are written again.
      if (::ftruncate(fd_, h.begin) != 0) return errno;
      if (int e = write_ranges(fd_, old_, data, h.begin, old_size_)) return e;
      rewrite_from = std::min(rewrite_from, h.begin);
      break;
    }
    if (int e = write_ranges(fd_, old_, data, 0, rewrite_from)) return e;
    if (::ftruncate(fd_, old_size_) != 0) return errno;
    restore_set_id_bits(fd_, st_.st_mode);
    return ::fsync(fd_) == 0 ? 0 : errno;
  }

  const host_target& t_;
  const int fd_;
  const unsigned char* const data_;
  const std::size_t n_;
  struct stat st_ {};
  off_t old_size_ = 0;
  bool have_old_ = false;
  std::vector<unsigned char> old_;
  std::vector<byte_range> holes_;
  temp_file copy_;
  bool reserved_ = false;
  off_t touched_ = 0;  // the old bytes before it may differ
};

}  // namespace

save_result write_in_place(const host_target& t, int fd, const unsigned char* data, std::size_t n,
                           const own_file* own) {
  return in_place_write(t, fd, data, n).run(own);
}
