// What an in-place write does with the space of a small file system: the
// host's own full disk, holes and reservations, on tmpfs and on ext2 and
// ext4 images mounted for the test. A write that fails leaves the file with
// its old bytes, its old holes and its old length, nothing past its end and
// no copy beside it: the free space is what it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/bytes.h"
#include "support/e2e.h"
#include "support/faults.h"
#include "support/mounts.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;
constexpr std::size_t kib = 1024;

const std::string& disk_of(const std::string& format) {
  static std::map<std::string, std::string> made;
  auto& d = made[format];
  if (d.empty()) d = run_kelpix({"-new", format, "-rename", "newdisk", "-saveas", "n.img"}).files.at("n.img");
  return d;
}

enum class old_file {
  whole_160k,   // 160 KiB of data
  whole_640k,   // 640 KiB of data
  sparse_640k,  // 640 KiB: data, a 400 KiB hole, data
};

// The old file as the host stores it; its bytes as read back.
std::string make_old(const fs::path& p, old_file kind) {
  const std::size_t size = kind == old_file::whole_160k ? 160 * kib : 640 * kib;
  std::string bytes = noise(size, 7);
  if (kind == old_file::sparse_640k) bytes.replace(128 * kib, 400 * kib, std::string(400 * kib, '\0'));
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("old file");
  auto put = [&](std::size_t at, std::size_t n) {
    if (::pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
      throw std::runtime_error("old file");
  };
  if (kind == old_file::sparse_640k) {
    put(0, 128 * kib);
    put(528 * kib, 112 * kib);
  } else {
    put(0, size);
  }
  ::fsync(fd);
  ::close(fd);
  return bytes;
}

struct space_case {
  const char* name;
  const char* kind;  // the file system
  old_file old;
  std::size_t free_kib;  // left free before the run
  const char* format;    // of the disk saved over it
  std::string rules;     // for the preloaded shim, if any
  rlim_t fsize_limit;
  bool folder_takes_files;  // else it is read-only for the writer, nobody
  std::string line;
  mode_t mode = 0644;  // of the old file
};
void PrintTo(const space_case& c, std::ostream* os) { *os << c.name; }

const std::string no_space = "E : cannot write file t.img (No space left on device)";
const std::string too_large = "E : cannot write file t.img (File too large)";
const std::string io_error = "E : cannot write file t.img (Input/output error)";

std::vector<space_case> space_cases() {
  constexpr rlim_t no_limit = RLIM_INFINITY;
  // ulimit -f 400: room for the new 160 KiB disk, not for a copy of 640 KiB.
  constexpr rlim_t limit_400 = 400 * kib;
  return {
      // The reservation finds the disk full; what it took past the end goes.
      {"Ext4ReservationRefused", "ext4", old_file::whole_160k, 299, "tos620", "", no_limit, true, no_space},
      // The holes the reservation filled are punched again.
      {"Ext4SparseReservationRefused", "ext4", old_file::sparse_640k, 300, "tos620", "", no_limit, true, no_space},
      // No reservation on ext2: the write fills the holes until the disk is
      // full, and a cut gives them back.
      // The first write fails (after the copy's two ranges): the holes the
      // reservation filled are punched again.
      {"Ext4SparseFirstWriteFails", "ext4", old_file::sparse_640k, 2048, "tos620", "pwrite@3=EIO", no_limit, true,
       io_error},
      {"Ext2SparseFullMidWrite", "ext2", old_file::sparse_640k, 300, "tos620", "", no_limit, true, no_space},
      {"Ext2SparseFullMidWriteWithoutCopy", "ext2", old_file::sparse_640k, 142, "tos620", "", no_limit, false,
       no_space},
      // The copy needs more than the disk has: the write is refused before it
      // starts, and a kill at the cut finds nothing to tear.
      {"TmpfsNoRoomForTheCopy", "tmpfs", old_file::whole_640k, 200, "tos140", "", no_limit, true, no_space},
      {"TmpfsNoRoomForTheCopyKilledAtTheCut", "tmpfs", old_file::whole_640k, 200, "tos140", "ftruncate@1+=KILL",
       no_limit, true, no_space},
      {"SizeLimitBelowTheCopy", "ext4", old_file::whole_640k, 2048, "tos140", "", limit_400, true, too_large},
      {"SizeLimitBelowTheCopyKilledAtTheCut", "ext4", old_file::whole_640k, 2048, "tos140", "ftruncate@1+=KILL",
       limit_400, true, too_large},
      // A file that may be written but not read has no copy and no old bytes
      // in memory: where none of its bytes changed, it is given back all the
      // same, the reservation past its end and in its holes included.
      {"Ext4WriteOnlyReservationRefused", "ext4", old_file::whole_160k, 299, "tos620", "", no_limit, false, no_space,
       0222},
      {"Ext4WriteOnlySparseReservationRefused", "ext4", old_file::sparse_640k, 60, "tos620", "", no_limit, false,
       no_space, 0222},
      {"Ext4WriteOnlySparseFirstWriteFails", "ext4", old_file::sparse_640k, 2048, "tos620", "pwrite@1=ENOSPC", no_limit,
       false, no_space, 0222},
  };
}

class SpaceFaults : public ::testing::TestWithParam<space_case> {};

TEST_P(SpaceFaults, FailedInPlaceWriteGivesTheSpaceBack) {
  const space_case& c = GetParam();
  if (!c.rules.empty() && !fault_shim_loads()) GTEST_SKIP() << "the binary is linked statically: nothing can be preloaded";
  small_fs sfs(c.kind, 4096);
  if (!sfs.why_not().empty()) GTEST_SKIP() << sfs.why_not();
  temp_dir outside;
  ::chmod(outside.path.c_str(), 0755);
  const std::string source = outside.write("n.img", disk_of(c.format));
  const fs::path d = sfs.path() / "work";
  fs::create_directory(d);
  const std::string old = make_old(d / "t.img", c.old);
  if (c.mode != 0644) ::chmod((d / "t.img").c_str(), c.mode);
  fs::create_hard_link(d / "t.img", d / "other.img");  // written in place
  run_options opt;
  if (!c.rules.empty()) opt = with_faults(c.rules);
  opt.fsize_limit = c.fsize_limit;
  if (!c.folder_takes_files) {
    ::chown((d / "t.img").c_str(), nobody, nobody);
    ::chmod(d.c_str(), 0555);
    opt.who = run_as::nobody;
  }
  sfs.fill(c.free_kib * kib);
  const std::uintmax_t free_before = sfs.free_bytes();
  const blkcnt_t blocks_before = blocks_of(d / "t.img");

  const process_result r = run_kelpix_in(d, {"-open", source, "-saveas", "t.img"}, opt);
  ASSERT_FALSE(r.blocked);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "C : open\no : Opened file " + source + "\nC : saveas\n" + c.line + "\n\n");
  EXPECT_EQ(folder_entries(d).size(), 2u) << "a copy or a temporary file is left";
  EXPECT_TRUE(slurp(d / "t.img") == old) << "the old bytes are not all back";
  EXPECT_EQ(blocks_of(d / "t.img"), blocks_before) << "the file holds other blocks than before: holes or a tail";
  const std::uintmax_t free_after = sfs.free_bytes();
  EXPECT_LE(free_before - std::min(free_before, free_after), 8 * kib) << "free space lost";
}

INSTANTIATE_TEST_SUITE_P(Cases, SpaceFaults, ::testing::ValuesIn(space_cases()),
                         [](const ::testing::TestParamInfo<space_case>& i) { return std::string(i.param.name); });

}  // namespace
