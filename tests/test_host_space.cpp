// Saves and exports on a small file system with the host's own full disk,
// holes and reservations, on tmpfs and on ext2 and ext4 images mounted for
// the test. A save that fails keeps the old file and leaves nothing behind.
// An in-place write that fails leaves the file with its old bytes, its old
// holes and its old length, nothing past its end and no copy beside it: the
// free space is what it was. An export that runs out of space leaves whole
// files and no hidden one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/e2e.h"
#include "support/faults.h"
#include "support/host_cases.h"
#include "support/mounts.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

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

// Rows give the file system, the old file, the free space and the disk; the
// rest only where it changes.
struct space_case {
  const char* name = "";
  const char* kind = "";  // the file system
  old_file old = old_file::whole_160k;
  std::size_t free_kib = 0;  // left free before the run
  const char* format = "";   // of the disk saved over it
  std::string rules = "";    // for the preloaded shim, if any
  rlim_t fsize_limit = RLIM_INFINITY;
  bool folder_takes_files = true;  // else it is read-only for the writer, nobody
  std::string line = "";
  mode_t mode = 0644;  // of the old file
  bool written = false;  // the write goes through: the file holds the new disk
};
void PrintTo(const space_case& c, std::ostream* os) { *os << c.name; }

const std::string no_space = "E : cannot write file t.img (No space left on device)";
const std::string too_large = "E : cannot write file t.img (File too large)";
const std::string io_error = "E : cannot write file t.img (Input/output error)";
const std::string saved = "o : current image saved as t.img";

std::vector<space_case> space_cases() {
  // ulimit -f 400: room for the new 160 KiB disk, not for a copy of 640 KiB.
  constexpr rlim_t limit_400 = 400 * kib;
  return {
      // The reservation finds the disk full; what it took past the end goes.
      {.name = "Ext4ReservationRefused", .kind = "ext4", .old = old_file::whole_160k, .free_kib = 299,
       .format = "tos620", .line = no_space},
      // The holes the reservation filled are punched again.
      {.name = "Ext4SparseReservationRefused", .kind = "ext4", .old = old_file::sparse_640k, .free_kib = 300,
       .format = "tos620", .line = no_space},
      // The first write fails (after the copy's two ranges): the holes the
      // reservation filled are punched again.
      {.name = "Ext4SparseFirstWriteFails", .kind = "ext4", .old = old_file::sparse_640k, .free_kib = 2048,
       .format = "tos620", .rules = "pwrite@3=EIO", .line = io_error},
      // No reservation on ext2: the write fills the holes until the disk is
      // full, and a cut gives them back.
      {.name = "Ext2SparseFullMidWrite", .kind = "ext2", .old = old_file::sparse_640k, .free_kib = 300,
       .format = "tos620", .line = no_space},
      {.name = "Ext2SparseFullMidWriteWithoutCopy", .kind = "ext2", .old = old_file::sparse_640k, .free_kib = 142,
       .format = "tos620", .folder_takes_files = false, .line = no_space},
      {.name = "Ext2SparseFailsMidWriteWithoutCopy", .kind = "ext2", .old = old_file::sparse_640k, .free_kib = 2048,
       .format = "tos620", .rules = "pwrite@1=SHORT,pwrite@2=ENOSPC", .folder_takes_files = false, .line = no_space},
      // Neither a reservation nor a copy, nor the old bytes to put back: the
      // free space is checked before the first byte changes.
      {.name = "Ext2WriteOnlyNearlyFull", .kind = "ext2", .old = old_file::whole_160k, .free_kib = 300,
       .format = "tos620", .folder_takes_files = false, .line = no_space, .mode = 0222},
      {.name = "Ext2WriteOnlySparseNearlyFull", .kind = "ext2", .old = old_file::sparse_640k, .free_kib = 300,
       .format = "tos620", .folder_takes_files = false, .line = no_space, .mode = 0222},
      // What the write adds, 480 KiB and a few blocks of pointers, fits.
      {.name = "Ext2WriteOnlyJustFits", .kind = "ext2", .old = old_file::whole_160k, .free_kib = 500,
       .format = "tos620", .folder_takes_files = false, .line = saved, .mode = 0222, .written = true},
      // The copy needs more than the disk has: the write is refused before it
      // starts, and a kill at the cut finds nothing to tear.
      {.name = "TmpfsNoRoomForTheCopy", .kind = "tmpfs", .old = old_file::whole_640k, .free_kib = 200,
       .format = "tos140", .line = no_space},
      {.name = "TmpfsNoRoomForTheCopyKilledAtTheCut", .kind = "tmpfs", .old = old_file::whole_640k, .free_kib = 200,
       .format = "tos140", .rules = "ftruncate@1+=KILL", .line = no_space},
      {.name = "SizeLimitBelowTheCopy", .kind = "ext4", .old = old_file::whole_640k, .free_kib = 2048,
       .format = "tos140", .fsize_limit = limit_400, .line = too_large},
      {.name = "SizeLimitBelowTheCopyKilledAtTheCut", .kind = "ext4", .old = old_file::whole_640k, .free_kib = 2048,
       .format = "tos140", .rules = "ftruncate@1+=KILL", .fsize_limit = limit_400, .line = too_large},
      // A file that may be written but not read has no copy and no old bytes
      // in memory: where none of its bytes changed, it is given back all the
      // same, the reservation past its end and in its holes included.
      {.name = "Ext4WriteOnlyReservationRefused", .kind = "ext4", .old = old_file::whole_160k, .free_kib = 299,
       .format = "tos620", .folder_takes_files = false, .line = no_space, .mode = 0222},
      {.name = "Ext4WriteOnlySparseReservationRefused", .kind = "ext4", .old = old_file::sparse_640k, .free_kib = 60,
       .format = "tos620", .folder_takes_files = false, .line = no_space, .mode = 0222},
      {.name = "Ext4WriteOnlySparseFirstWriteFails", .kind = "ext4", .old = old_file::sparse_640k, .free_kib = 2048,
       .format = "tos620", .rules = "pwrite@1=ENOSPC", .folder_takes_files = false, .line = no_space, .mode = 0222},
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
  if (c.written) {
    EXPECT_TRUE(slurp(d / "t.img") == disk_of(c.format)) << "the new disk is not all there";
    return;
  }
  EXPECT_TRUE(slurp(d / "t.img") == old) << "the old bytes are not all back";
  EXPECT_EQ(blocks_of(d / "t.img"), blocks_before) << "the file holds other blocks than before: holes or a tail";
  const std::uintmax_t free_after = sfs.free_bytes();
  EXPECT_LE(free_before - std::min(free_before, free_after), 8 * kib) << "free space lost";
}

INSTANTIATE_TEST_SUITE_P(Cases, SpaceFaults, ::testing::ValuesIn(space_cases()),
                         [](const ::testing::TestParamInfo<space_case>& i) { return std::string(i.param.name); });

// A small full file system, mounted for the test: the old file stays and
// nothing is left behind, also where the file is written in place.
class HostFull : public ::testing::Test {
 protected:
  void SetUp() override {
    full_.emplace("tmpfs", 256, "", dir() / "full");
    if (!full_->why_not().empty()) GTEST_SKIP() << full_->why_not();
    put(dir() / "src.img", source_image());
  }
  const fs::path& dir() const { return tmp_.path; }
  // Takes all but KEEP bytes of the free space.
  void fill(std::size_t keep) { full_->fill(keep); }
  process_result run(const std::vector<std::string>& args, const run_options& opt = {}) {
    std::vector<std::string> all = {"-open", "src.img"};
    all.insert(all.end(), args.begin(), args.end());
    return run_kelpix_in(dir(), all, opt);
  }
  // Kills the run at its first write to the file, where it can be preloaded
  // (the first write is the copy beside it): an in-place write that finds
  // the space missing writes nothing at all.
  static run_options no_write_at_all() { return fault_shim_loads() ? with_faults("pwrite@2+=KILL") : run_options{}; }

 private:
  temp_dir tmp_;
  std::optional<small_fs> full_;
};

TEST_F(HostFull, NewAndReplacedFilesKeepTheOldFile) {
  put(dir() / "full" / "t.img", "old");
  fill(64 * 1024);
  const process_result r = run({"-saveas", "full/t.img", "-saveas", "full/n.img"});
  EXPECT_EQ(r.out, opened + "C : saveas\nE : cannot write file full/t.img (No space left on device)\n"
                            "C : saveas\nE : cannot write file full/n.img (No space left on device)\n\n");
  EXPECT_EQ(slurp(dir() / "full" / "t.img"), "old");
  EXPECT_EQ(entries(dir() / "full"), (std::set<std::string>{"filler", "t.img"}));
}

// Written in place (a second link), a small file that must grow: the space
// is found missing before the first byte changes.
TEST_F(HostFull, InPlaceGrowthKeepsTheOldFile) {
  put(dir() / "full" / "t.img", "old");
  fs::create_hard_link(dir() / "full" / "t.img", dir() / "full" / "other.img");
  fill(64 * 1024);
  const process_result r = run({"-saveas", "full/t.img"}, no_write_at_all());
  EXPECT_EQ(r.out, opened + "C : saveas\nE : cannot write file full/t.img (No space left on device)\n\n");
  EXPECT_EQ(slurp(dir() / "full" / "t.img"), "old");
  EXPECT_EQ(entries(dir() / "full"), (std::set<std::string>{"filler", "other.img", "t.img"}));
}

// A sparse old disk of the same size: its holes need space too, and that is
// found missing before its first byte changes.
TEST_F(HostFull, InPlaceOverHolesKeepsTheOldFile) {
  std::string old(source_image().size(), '\0');
  old.replace(0, 5, "olddk");
  {
    std::ofstream f(dir() / "full" / "t.img", std::ios::binary);
    f << "olddk";
  }
  ::truncate((dir() / "full" / "t.img").c_str(), static_cast<off_t>(old.size()));
  fs::create_hard_link(dir() / "full" / "t.img", dir() / "full" / "other.img");
  fill(64 * 1024);
  const process_result r = run({"-saveas", "full/t.img"}, no_write_at_all());
  EXPECT_EQ(r.out, opened + "C : saveas\nE : cannot write file full/t.img (No space left on device)\n\n");
  EXPECT_TRUE(slurp(dir() / "full" / "t.img") == old);
  EXPECT_EQ(entries(dir() / "full"), (std::set<std::string>{"filler", "other.img", "t.img"}));
}

// An export that runs out of space: the files that fit are there, whole, and
// nothing hidden is left.
TEST_F(HostFull, ExportLeavesNoTemporaryFile) {
  fill(100 * 1024);
  std::vector<std::string> args;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "f" + std::to_string(i);
    put(dir() / name, std::string(20000, static_cast<char>('a' + i)));
    args.insert(args.end(), {"-write", name});
  }
  args.insert(args.end(), {"-export", "full/out"});
  const process_result r = run(args);
  EXPECT_NE(r.out.find("(No space left on device)"), std::string::npos) << r.out;
  for (const std::string& name : entries(dir() / "full" / "out")) {
    EXPECT_NE(name[0], '.') << name;
    EXPECT_EQ(slurp(dir() / "full" / "out" / name), std::string(20000, static_cast<char>('a' + (name[1] - '0'))));
  }
}

}  // namespace
