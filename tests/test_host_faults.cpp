// What a save leaves when something goes wrong after its first byte: a call
// that fails, a process killed at a chosen point, a second writer, a file
// replaced behind the run's back. Each case runs the real binary with a
// preloaded shim (support/fault_shim.cpp) and checks every entry of the
// folder afterwards: the user's old disk must stay, or be recoverable from
// the one copy an in-place write keeps.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/e2e.h"
#include "support/faults.h"
#include "support/host_cases.h"
#include "support/mounts.h"
#include "support/param_name.h"
#include "support/temp_dir.h"
#include "support/texts.h"

namespace fs = std::filesystem;

namespace {

const std::string& new_disk() {
  static const std::string d =
      run_kelpix({"-new", "tos140", "-rename", "newdisk", "-saveas", "n.img"}).files.at("n.img");
  return d;
}

// Larger than the new disk, so that a torn write shows as its tail.
const std::string& old_disk() {
  static const std::string d =
      run_kelpix({"-new", "tos620", "-rename", "olddisk", "-saveas", "o.img"}).files.at("o.img");
  return d;
}

const std::string opened = "C : open\no : Opened file n.img\nC : saveas\n";

enum class target { none, single, hard_linked };
enum class outcome {
  old_kept,     // the target as it was, nothing else in the folder
  new_written,  // the new disk in the target, nothing else
  recoverable,  // killed: the old bytes are in the one hidden copy beside it
  torn_but_recoverable,  // killed after the new bytes: the new disk, the old tail, and the copy
  old_kept_beside_partial_copy,  // the target as it was, and a partial hidden file that is no copy
  new_beside_copy,  // the new disk in the target, and the copy that could not be removed
  old_beside_copy,  // the target as it was, and the copy that could not be removed
};

struct fault_case {
  const char* name;
  target t;
  std::string rules;
  std::string line;  // printed by -saveas, {copy} for the copy's name; empty when killed
  outcome result;
};
void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }

const std::string no_space = "E : cannot write file t.img (No space left on device)";
const std::string io_error = "E : cannot write file t.img (Input/output error)";
const std::string saved = "o : current image saved as t.img";
const std::string not_flushed = "E : file t.img written, but its folder could not be flushed (Input/output error)";

std::vector<fault_case> fault_cases() {
  using t = target;
  using o = outcome;
  // A failure the run reports, the old disk left as it was.
  auto fails = [](const char* name, target where, const char* rules, const std::string& line) {
    return fault_case{name, where, rules, line, o::old_kept};
  };
  // A kill at a chosen step, and what it leaves.
  auto killed = [](const char* name, target where, const char* rules, outcome left) {
    return fault_case{name, where, rules, "", left};
  };
  return {
      // In place (the target has a second link).
      fails("InPlaceFullDiskWithoutReservation", t::hard_linked,
            "fallocate@1+=EOPNOTSUPP,pwrite@2=SHORT,pwrite@3=ENOSPC", no_space),
      fails("InPlaceReservationRefused", t::hard_linked, "fallocate@1=ENOSPC", no_space),
      fails("InPlaceCutFails", t::hard_linked, "ftruncate@1=EIO", io_error),
      fails("InPlaceFlushFails", t::hard_linked, "fsync@3=EIO", io_error),
      fails("InPlaceCopyNamedWhereNoUnnamedFiles", t::hard_linked, "tmpfile@1+=EOPNOTSUPP,pwrite@2=ENOSPC", no_space),
      // No write goes ahead without its copy where the folder takes files.
      fails("InPlaceOldBytesFailToRead", t::hard_linked, "pread@1=EIO", io_error),
      fails("InPlaceCopyFindsTheDiskFull", t::hard_linked, "pwrite@1=ENOSPC", no_space),
      fails("InPlaceCopyFlushFails", t::hard_linked, "fsync@1=EIO", io_error),
      fails("InPlaceCopyNamingFails", t::hard_linked, "linkat@1+=EIO", io_error),
      fails("InPlaceCopyFolderFlushFails", t::hard_linked, "fsync@2=EIO", io_error),
      // The old bytes cannot be put back: the line names the copy that holds them.
      {"InPlaceUndoFails", t::hard_linked, "pwrite@2=SHORT,pwrite@3=EIO,pwrite@4+=EIO",
       io_error + "; its old bytes are kept in {copy}", o::recoverable},
      {"InPlaceSmallerOverLarger", t::hard_linked, "", saved, o::new_written},
      // Written, but the copy cannot be removed: a line names it.
      {"InPlaceCopyCannotBeRemoved", t::hard_linked, "unlink@1=EIO",
       saved + "\nE : the copy of the old bytes of t.img, {copy}, could not be removed (Input/output error)",
       o::new_beside_copy},
      {"InPlaceFailsAndCopyCannotBeRemoved", t::hard_linked, "ftruncate@1=EIO,unlink@1=EIO",
       io_error + "\nE : the copy of the old bytes of t.img, {copy}, could not be removed (Input/output error)",
       o::old_beside_copy},
      killed("InPlaceKilledReserving", t::hard_linked, "fallocate@1=KILL", o::recoverable),
      killed("InPlaceKilledCopying", t::hard_linked, "pwrite@1=KILL", o::old_kept),
      killed("InPlaceKilledNamingTheCopy", t::hard_linked, "linkat@1=KILL", o::old_kept),
      killed("InPlaceKilledAtFirstByte", t::hard_linked, "pwrite@2=KILL", o::recoverable),
      killed("InPlaceKilledHalfWay", t::hard_linked, "pwrite@2=SHORT,pwrite@3=KILL", o::recoverable),
      killed("InPlaceKilledCutting", t::hard_linked, "ftruncate@1=KILL", o::torn_but_recoverable),
      killed("InPlaceKilledFlushing", t::hard_linked, "fsync@3=KILL", o::torn_but_recoverable),
      killed("InPlaceKilledRemovingTheCopy", t::hard_linked, "unlink@1=KILL", o::recoverable),
      killed("InPlaceNamedCopyKilledCutting", t::hard_linked, "tmpfile@1+=EOPNOTSUPP,ftruncate@1=KILL",
             o::torn_but_recoverable),
      // The copy gets its name only once it is whole.
      killed("InPlaceNamedCopyKilledFillingIt", t::hard_linked, "tmpfile@1+=EOPNOTSUPP,pwrite@1=KILL",
             o::old_kept_beside_partial_copy),
      killed("InPlaceNamedCopyKilledFlushingIt", t::hard_linked, "tmpfile@1+=EOPNOTSUPP,fsync@1=KILL",
             o::old_kept_beside_partial_copy),
      // Replaced through a temporary file.
      fails("ReplaceFlushFails", t::single, "fdatasync@1=EIO", io_error),
      // A write interrupted by a signal is simply tried again.
      {"ReplaceWriteInterruptedOnce", t::single, "pwrite@1=EINTR", saved, o::new_written},
      fails("ReplaceNamingFails", t::single, "linkat@1+=EIO", io_error),
      fails("ReplaceRenameFails", t::single, "rename@1=EIO", io_error),
      {"ReplaceRenameRefusedWritesInPlace", t::single, "rename@1=EPERM", saved, o::new_written},
      {"ReplaceRenameDeniedWritesInPlace", t::single, "rename@1=EACCES", saved, o::new_written},
      {"ReplaceWhereNoUnnamedFiles", t::single, "tmpfile@1+=EOPNOTSUPP", saved, o::new_written},
      fails("ReplaceWhereNoUnnamedFilesFlushFails", t::single, "tmpfile@1+=EOPNOTSUPP,fdatasync@1=EIO", io_error),
      killed("ReplaceKilledWriting", t::single, "pwrite@1=KILL", o::old_kept),
      killed("ReplaceKilledFlushing", t::single, "fdatasync@1=KILL", o::old_kept),
      killed("ReplaceKilledNaming", t::single, "linkat@1=KILL", o::old_kept),
      killed("ReplaceKilledFlushingTheFolder", t::single, "fsync@1=KILL", o::new_written),
      // Renamed, but its folder not flushed: the line says the file is written.
      {"ReplaceFolderFlushFails", t::single, "fsync@1=EIO", not_flushed, o::new_written},
      // A new file.
      fails("NewNamingFails", t::none, "linkat@1+=EIO", io_error),
      // Named by a link and an unlink: the hidden name goes once the file has its own.
      {"NewWhereNoUnnamedFilesNorRenameNoReplace", t::none, "tmpfile@1+=EOPNOTSUPP,renameat2@1+=EINVAL", saved,
       o::new_written},
      killed("NewKilledWriting", t::none, "pwrite@1=KILL", o::old_kept),
      killed("NewKilledFlushing", t::none, "fdatasync@1=KILL", o::old_kept),
      killed("NewKilledNaming", t::none, "linkat@1=KILL", o::old_kept),
      // Named, but its folder not flushed: reported, and the file is there.
      {"NewFolderFlushFails", t::none, "fsync@1=EIO", not_flushed, o::new_written},
  };
}

bool is_copy_name(const std::string& name) { return std::regex_match(name, std::regex(R"(\.t\.img~[a-z0-9]{6}\.bak)")); }
bool is_temp_name(const std::string& name) { return std::regex_match(name, std::regex(R"(\.t\.img~[a-z0-9]{6})")); }

class SaveFaults : public ::testing::TestWithParam<fault_case> {};

TEST_P(SaveFaults, TheOldDiskSurvives) {
  if (!fault_shim_loads()) GTEST_SKIP() << "the binary is linked statically: nothing can be preloaded";
  const fault_case& c = GetParam();
  const temp_dir tmp;
  const fs::path& d = tmp.path;
  tmp.write("n.img", new_disk());
  std::map<std::string, std::string> before = {{"n.img", new_disk()}};
  if (c.t != target::none) {
    tmp.write("t.img", old_disk());
    before["t.img"] = old_disk();
  }
  if (c.t == target::hard_linked) {
    fs::create_hard_link(d / "t.img", d / "other.img");
    before["other.img"] = old_disk();
  }
  const process_result r = run_kelpix_in(d, {"-open", "n.img", "-saveas", "t.img"}, with_faults(c.rules));
  ASSERT_FALSE(r.blocked);
  std::map<std::string, std::string> after = folder_entries(d);
  std::string copy, partial;
  for (const auto& [name, bytes] : after) {
    if (is_copy_name(name)) copy = name;
    if (is_temp_name(name)) partial = name;
  }
  if (c.line.empty()) {
    EXPECT_EQ(r.code, 128 + SIGKILL) << "the shim did not kill the run";
  } else {
    EXPECT_EQ(r.code, 0);
    std::string line = c.line;
    if (auto at = line.find("{copy}"); at != std::string::npos) line.replace(at, 6, copy);
    EXPECT_EQ(r.out, opened + line + "\n\n");
  }

  std::map<std::string, std::string> want = before;
  if (c.result == outcome::old_kept_beside_partial_copy) {
    EXPECT_TRUE(copy.empty()) << "a copy named before it was whole";
    ASSERT_FALSE(partial.empty());
    want[partial] = after[partial];
  }
  if (c.result == outcome::new_beside_copy || c.result == outcome::old_beside_copy) {
    ASSERT_FALSE(copy.empty()) << "no copy of the old bytes beside the file";
    want[copy] = old_disk();
  }
  if (c.result == outcome::new_beside_copy) want["t.img"] = want["other.img"] = new_disk();
  if (c.result == outcome::recoverable || c.result == outcome::torn_but_recoverable) {
    ASSERT_FALSE(copy.empty()) << "no copy of the old bytes beside the file";
    EXPECT_TRUE(after[copy] == old_disk()) << "the copy does not hold the old bytes";
    want[copy] = old_disk();
    // Where the write got to is the run's business; the copy is the user's.
    want["t.img"] = want["other.img"] = after["t.img"];
    if (c.result == outcome::torn_but_recoverable) {
      EXPECT_TRUE(after["t.img"] == new_disk() + old_disk().substr(new_disk().size()) || after["t.img"] == new_disk());
    }
  }
  if (c.result == outcome::new_written) {
    want["t.img"] = new_disk();
    if (c.t == target::hard_linked) want["other.img"] = new_disk();
  }
  EXPECT_EQ(after.size(), want.size()) << "an entry too many or too few";
  for (const auto& [name, bytes] : want) {
    ASSERT_TRUE(after.count(name)) << name << " is missing";
    EXPECT_TRUE(after[name] == bytes) << name << " does not hold what it should";
  }
  if (c.t == target::hard_linked) {
    EXPECT_EQ(fs::hard_link_count(d / "t.img"), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFaults, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<fault_case>& i) { return std::string(i.param.name); });

// Host files read and written by the other commands: a read that fails half
// way, and the writers that write in place saying what the savers say.
std::vector<host_case> host_fault_cases() {
  // new.txt goes to the disk as A.TXT; t.txt, which has a second link, is
  // written over in place.
  auto old_file = [](const fs::path& d) {
    put(d / "new.txt", "new bytes");
    put(d / "t.txt", "old bytes");
    fs::create_hard_link(d / "t.txt", d / "t.lnk");
  };
  auto new_beside_copy = [](const fs::path& d) {
    expect_file(d / "t.txt", "new bytes");
    EXPECT_EQ(fs::hard_link_count(d / "t.txt"), 2u);
    std::size_t copies = 0;
    for (const auto& [name, bytes] : folder_entries(d))
      if (name.starts_with(".t.txt~") && name.ends_with(".bak")) {
        ++copies;
        EXPECT_EQ(bytes, "old bytes");
      }
    EXPECT_EQ(copies, 1u);
  };
  const std::string stored = "C : write\no : file " + laquo + "new.txt" + raquo + " saved as " + laquo + "T.TXT" + raquo + "\n";
  const std::string& src = source_image();
  return {
      // src.img takes four reads (three chunks and the end), big.bin fails at
      // its second: nothing of it reaches the disk.
      {.name = "WriteOfAFileThatFailsToRead",
       .setup = [](const fs::path& d) { put(d / "big.bin", noise(100000, 3)); },
       .args = {"-write", "big.bin", "-saveas", "back.img"},
       .faults = "read@6=EIO",
       .lines = "C : write\nE : cannot open file big.bin\nC : saveas\no : current image saved as back.img\n",
       .check = [src](const fs::path& d) { expect_file(d / "back.img", src); }},
      {.name = "ReadInPlaceCopyCannotBeRemoved",
       .setup = old_file,
       .args = {"-write", "new.txt", "t.txt", "-read", "t.txt"},
       .faults = "unlink@1=EIO",
       .lines = stored + "C : read\no : File t.txt saved as t.txt\n"
                         "E : the copy of the old bytes of t.txt, {copy}, could not be removed (Input/output error)\n",
       .check = new_beside_copy},
      {.name = "ExportInPlaceCopyCannotBeRemoved",
       .setup = old_file,
       .args = {"-write", "new.txt", "t.txt", "-export"},
       .faults = "unlink@1=EIO",
       .lines = stored + "C : export\no : File t.txt saved as ./t.txt\n"
                         "E : the copy of the old bytes of ./t.txt, {copy}, could not be removed (Input/output error)\n"
                         "O : all files exported to  folder '.'\n",
       .check = new_beside_copy},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, HostFiles, ::testing::ValuesIn(host_fault_cases()), row_name());

// The line of a failed undo names the copy as the user reaches it from the
// folder the run was started in, also for a target up the tree.
TEST(SaveFaultsUpTheTree, TheUndoLineNamesTheCopyFromTheRunsFolder) {
  if (!fault_shim_loads()) GTEST_SKIP() << "the binary is linked statically: nothing can be preloaded";
  const temp_dir tmp;
  const fs::path& d = tmp.path;
  const fs::path run_in = d / "a" / "b";
  tmp.write("a/b/n.img", new_disk());
  tmp.write("t.img", old_disk());
  fs::create_hard_link(d / "t.img", d / "other.img");
  const process_result r = run_kelpix_in(run_in, {"-open", "n.img", "-saveas", "../../t.img"},
                                         with_faults("pwrite@2=SHORT,pwrite@3=EIO,pwrite@4+=EIO"));
  const std::string lead = opened + "E : cannot write file ../../t.img (Input/output error); its old bytes are kept in ";
  ASSERT_EQ(r.out.substr(0, lead.size()), lead) << r.out;
  const std::string copy = r.out.substr(lead.size(), r.out.find('\n', lead.size()) - lead.size());
  EXPECT_TRUE(is_copy_name(fs::path(copy).filename().string())) << copy;
  EXPECT_TRUE(slurp(run_in / copy) == old_disk()) << copy << " does not lead to the copy from the run's folder";
}

// --- -export -----------------------------------------------------------------

// e.img: a disk of n files f0 ... holding "file f0" ...
void export_disk(const temp_dir& tmp, int n) {
  std::vector<std::string> args = {"-new", "tos620"};
  for (int i = 0; i < n; ++i) {
    const std::string name = "f" + std::to_string(i);
    tmp.write(name, "file " + name);
    args.insert(args.end(), {"-write", name});
  }
  args.insert(args.end(), {"-saveas", "e.img"});
  EXPECT_EQ(run_kelpix_in(tmp.path, args).code, 0);
  for (int i = 0; i < n; ++i) fs::remove(tmp.path / ("f" + std::to_string(i)));
}

std::string export_lines(const process_result& r) { return r.out.substr(r.out.find("C : export\n")); }

struct export_fault {
  const char* name;
  int files;
  std::string rules;
  std::string line;  // each file's line, {f} for its name
  bool written;      // the files are in the folder afterwards
  std::string folder_line = "";  // the folder itself fails: its line alone, and no folder is left
};
void PrintTo(const export_fault& c, std::ostream* os) { *os << c.name; }

const std::string export_io_error = "E : cannot write file out/{f} (Input/output error)";

std::vector<export_fault> export_faults() {
  const std::string saved = "o : File {f} saved as out/{f}";
  return {
      // A flush that fails on the file system fails every file there, in
      // every chunk of the export: none is named, nothing hidden is left.
      {"EveryFlushFails", 3, "fdatasync@1+=EIO", export_io_error, false},
      {"FirstFlushFails", 3, "fdatasync@1=EIO", export_io_error, false},
      {"FirstFlushFailsOfTwentyFiles", 20, "fdatasync@1=EIO", export_io_error, false},
      {"WhereNoUnnamedFiles", 3, "tmpfile@1+=EOPNOTSUPP", saved, true},
      // Out of descriptors once: the file waits for the next chunk, and is written.
      {"SecondFileOutOfDescriptorsOnce", 3, "tmpfile@2=EMFILE", saved, true},
      {"WhereNoUnnamedFilesFlushFails", 3, "tmpfile@1+=EOPNOTSUPP,fdatasync@2=EIO", export_io_error, false},
      // Named, and their folder not flushed: each says so.
      {"FolderFlushFails", 3, "fsync@2=EIO",
       "E : file out/{f} written, but its folder could not be flushed (Input/output error)", true},
      // The new folder's flush into its parent fails: the empty folder goes
      // again, so that a later export can make it.
      {"NewFolderFlushFails", 3, "fsync@1=EIO", "", false, "E : cannot create folder out (Input/output error)"},
  };
}

class ExportFaults : public ::testing::TestWithParam<export_fault> {};

TEST_P(ExportFaults, EachFileSaysWhatBecameOfIt) {
  if (!fault_shim_loads()) GTEST_SKIP() << "the binary is linked statically: nothing can be preloaded";
  const export_fault& c = GetParam();
  const temp_dir tmp;
  export_disk(tmp, c.files);
  const process_result r = run_kelpix_in(tmp.path, {"-open", "e.img", "-export", "out"}, with_faults(c.rules));
  ASSERT_FALSE(r.blocked);
  ASSERT_EQ(r.code, 0);
  if (!c.folder_line.empty()) {
    EXPECT_EQ(export_lines(r), "C : export\n" + c.folder_line + "\n\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path / "out"))) << "the folder is left behind";
    return;
  }
  std::string want = "C : export\n";
  std::map<std::string, std::string> expected;
  std::set<std::string> names;  // the export goes in the catalogue's order, by name
  for (int i = 0; i < c.files; ++i) names.insert("f" + std::to_string(i));
  for (const std::string& f : names) {
    want += std::regex_replace(c.line, std::regex("\\{f\\}"), f) + "\n";
    if (c.written) expected[f] = "file " + f;
  }
  EXPECT_EQ(export_lines(r), want + "O : all files exported to  folder 'out'\n\n");
  EXPECT_EQ(folder_entries(tmp.path / "out"), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportFaults, ::testing::ValuesIn(export_faults()),
                         [](const ::testing::TestParamInfo<export_fault>& i) { return std::string(i.param.name); });

// Killed half way, an export leaves whole files and nothing hidden.
TEST(ExportKilled, LeavesNoTemporaryFile) {
  if (!fault_shim_loads()) GTEST_SKIP() << "the binary is linked statically: nothing can be preloaded";
  const temp_dir tmp;
  export_disk(tmp, 40);
  const process_result r =
      run_kelpix_in(tmp.path, {"-open", "e.img", "-export", "out"}, with_faults("fdatasync@20=KILL"));
  EXPECT_EQ(r.code, 128 + SIGKILL);
  const auto left = folder_entries(tmp.path / "out");
  EXPECT_FALSE(left.empty()) << "the first files were written before the kill";
  for (const auto& [name, bytes] : left) EXPECT_EQ(bytes, "file " + name) << name;
}

// However many files, an export needs only a few descriptors at a time.
TEST(ExportDescriptors, AFewAreEnough) {
  const temp_dir tmp;
  export_disk(tmp, 105);
  run_options opt;
  opt.nofile_limit = 12;
  const process_result r = run_kelpix_in(tmp.path, {"-open", "e.img", "-export", "out"}, opt);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find("E : "), std::string::npos) << r.out;
  const auto left = folder_entries(tmp.path / "out");
  EXPECT_EQ(left.size(), 105u);
  for (const auto& [name, bytes] : left) EXPECT_EQ(bytes, "file " + name) << name;
}

// --- two writers, a file replaced between two saves ---------------------------

// Two runs write one hard-linked file in place at the same time: the second
// waits for the first, and the file ends as the second's whole disk.
TEST(InPlaceWriters, TakeTurns) {
  if (!fault_shim_loads()) GTEST_SKIP() << "the binary is linked statically: nothing can be preloaded";
  const temp_dir tmp;
  const fs::path& d = tmp.path;
  tmp.write("n.img", new_disk());
  tmp.write("o.img", old_disk());
  tmp.write("t.img", std::string(1000, 'x'));
  fs::create_hard_link(d / "t.img", d / "other.img");
  process_result second;
  std::atomic<bool> second_done = false, second_waits = false;
  std::thread second_run;
  run_options first = with_faults("pwrite@2=STOP");  // after the copy, before the first byte
  first.on_stop = [&] {
    second_run = std::thread([&] {
      run_options opt = with_faults("lock@2=STOP");  // it found the lock taken and tries again
      opt.on_stop = [&] { second_waits = true; };
      second = run_kelpix_in(d, {"-open", "n.img", "-saveas", "t.img"}, opt);
      second_done = true;
    });
    while (!second_done && !second_waits) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  const process_result r = run_kelpix_in(d, {"-open", "o.img", "-saveas", "t.img"}, first);
  ASSERT_TRUE(second_run.joinable()) << "the first run never stopped";
  second_run.join();
  EXPECT_EQ(r.out, "C : open\no : Opened file o.img\nC : saveas\n" + saved + "\n\n");
  EXPECT_EQ(second.out, opened + saved + "\n\n");
  EXPECT_TRUE(slurp(d / "t.img") == new_disk()) << "t.img is not the second run's whole disk";
  EXPECT_EQ(folder_entries(d).size(), 4u);
}

// Another process holds a lock on the file, another user who may only read
// it among them: the save waits a few seconds, then gives up and the file
// stays as it was, also where the run starts with SIGALRM blocked. Root
// saving into another user's sticky folder replaces the file by a rename:
// no lock is tried, and the file is replaced at once.
struct lock_case {
  const char* name;
  bool other_user;      // a read lock of nobody, else a write lock of this user
  bool alarm_blocked;   // the run inherits SIGALRM blocked
  bool sticky = false;  // the file is nobody's, alone, in nobody's sticky folder
};
void PrintTo(const lock_case& c, std::ostream* os) { *os << c.name; }

class LockHeldElsewhere : public ::testing::TestWithParam<lock_case> {};

TEST_P(LockHeldElsewhere, StallsNoSave) {
  const lock_case& c = GetParam();
  if (c.sticky && ::geteuid() != 0) GTEST_SKIP() << "a second user needs the tests to run as root";
  const temp_dir tmp;
  const fs::path& d = tmp.path;
  ::chmod(d.c_str(), 0755);
  tmp.write("n.img", new_disk());
  const fs::path t = c.sticky ? d / "shared" / "t.img" : d / "t.img";
  if (c.sticky) {
    fs::create_directory(d / "shared");
    ::chmod((d / "shared").c_str(), 01777);
    ASSERT_EQ(::chown((d / "shared").c_str(), 65534, 65534), 0);
  }
  tmp.write(fs::relative(t, d).string(), old_disk());
  ::chmod(t.c_str(), 0644);
  if (c.sticky) {
    ASSERT_EQ(::chown(t.c_str(), 65534, 65534), 0);
  } else {
    fs::create_hard_link(t, d / "other.img");
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t locker = ::fork();
  ASSERT_GE(locker, 0);
  if (locker == 0) {
    if (c.other_user && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(1);
    const int fd = ::open(t.c_str(), c.other_user ? O_RDONLY : O_RDWR);
    struct flock lk {};
    lk.l_type = c.other_user ? F_RDLCK : F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lk) != 0) ::_exit(1);
    if (::write(ready[1], "l", 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char got = 0;
  const bool locked = ::read(ready[0], &got, 1) == 1;
  ::close(ready[0]);
  // Every lock the run tries shows in the trace.
  const fs::path trace = d.parent_path() / (d.filename().string() + ".trace");
  const bool traced = c.sticky && strace_works();
  run_options opt = traced ? under_strace("fcntl", trace) : run_options{};
  if (c.alarm_blocked) opt.blocked_signals = {SIGALRM};
  const std::string name = fs::relative(t, d).string();
  process_result r;
  if (locked) r = run_kelpix_in(d, {"-open", "n.img", "-saveas", name}, opt);
  ::kill(locker, SIGKILL);
  ::waitpid(locker, nullptr, 0);
  ASSERT_TRUE(locked) << "the other process could not lock the file";
  ASSERT_FALSE(r.blocked) << "the save waited for the lock without end";
  if (c.sticky) {
    EXPECT_EQ(r.out, opened + "o : current image saved as " + name + "\n\n");
    EXPECT_TRUE(slurp(t) == new_disk()) << name << " was not replaced";
    EXPECT_EQ(folder_entries(d / "shared").size(), 1u);
    if (traced) {
      const std::string calls = slurp(trace);
      fs::remove(trace);
      EXPECT_EQ(calls.find("SETLK"), std::string::npos) << "the run tried a lock:\n" << calls;
    }
    return;
  }
  EXPECT_EQ(r.out, opened + "E : cannot write file t.img (locked by another process)\n\n");
  EXPECT_EQ(folder_entries(d),
            (std::map<std::string, std::string>{{"n.img", new_disk()}, {"t.img", old_disk()}, {"other.img", old_disk()}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, LockHeldElsewhere,
                         ::testing::Values(lock_case{"AnotherUsersReadLock", true, false},
                                           lock_case{"AnotherUsersReadLockAlarmBlocked", true, true},
                                           lock_case{"AWriteLockAlarmBlocked", false, true},
                                           lock_case{"RootInAnotherUsersStickyFolder", true, false, true}),
                         [](const ::testing::TestParamInfo<lock_case>& i) { return std::string(i.param.name); });

// Root writing a user's file in place, killed: the copy it leaves belongs to
// that user, with the file's mode, so the user can get the old disk back.
TEST(InPlaceCopy, BelongsToTheFilesOwner) {
  if (!fault_shim_loads()) GTEST_SKIP() << "the binary is linked statically: nothing can be preloaded";
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs the tests to run as root";
  const temp_dir tmp;
  const fs::path& d = tmp.path;
  tmp.write("n.img", new_disk());
  tmp.write("t.img", old_disk());
  ASSERT_EQ(::chown((d / "t.img").c_str(), 65534, 65534), 0);
  ::chmod((d / "t.img").c_str(), 0640);
  fs::create_hard_link(d / "t.img", d / "other.img");
  const process_result r = run_kelpix_in(d, {"-open", "n.img", "-saveas", "t.img"}, with_faults("pwrite@2=KILL"));
  EXPECT_EQ(r.code, 128 + SIGKILL);
  std::string copy;
  for (const auto& [name, bytes] : folder_entries(d))
    if (is_copy_name(name)) copy = name;
  ASSERT_FALSE(copy.empty());
  struct stat st {};
  ASSERT_EQ(::stat((d / copy).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(slurp(d / copy) == old_disk());
}

// -save, then another program changes the file under that name, then -save
// again: the other program's file stays and the run writes NAME_1. Or the
// other program takes the generated name while the first -save resolves it,
// with a file that would be written in place: the run writes NAME_1 twice.
enum class takes_name { no, hard_linked, sticky_folder };

struct meanwhile_case {
  const char* name;
  const char* fs;  // a file system of its own, or the test's folder
  bool in_place;   // the other program edits the file, else replaces it
  const char* stop = "fsync@1=STOP";  // when it acts: the first -save flushes its folder
  bool linked = false;                // it also gives the file a second link
  takes_name takes = takes_name::no;
};
void PrintTo(const meanwhile_case& c, std::ostream* os) { *os << c.name; }

class SaveTwice : public ::testing::TestWithParam<meanwhile_case> {};

TEST_P(SaveTwice, AFileChangedMeanwhileStays) {
  if (!fault_shim_loads()) GTEST_SKIP() << "the binary is linked statically: nothing can be preloaded";
  const meanwhile_case& c = GetParam();
  const temp_dir tmp;
  // 128-byte inodes: times in whole seconds, so a file made anew at once has
  // the same inode number, size and times.
  std::optional<small_fs> own_fs;
  if (c.fs) {
    own_fs.emplace(c.fs, 4096, "-I 128");
    if (!own_fs->why_not().empty()) GTEST_SKIP() << own_fs->why_not();
  }
  fs::path d = c.fs ? own_fs->path() : tmp.path;
  run_options opt = with_faults(c.stop);
  if (c.takes == takes_name::sticky_folder) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user needs the tests to run as root";
    ::chmod(tmp.path.c_str(), 0755);
    d = tmp.path / "shared";
    fs::create_directory(d);
    ::chmod(d.c_str(), 01777);
    opt.who = run_as::nobody;
  }
  std::map<std::string, std::string> theirs;  // what the other program left, by name
  const std::time_t started = std::time(nullptr);
  opt.on_stop = [&] {
    if (c.takes != takes_name::no) {
      // Every name the clock may have given -new, as a file of root's that
      // is written in place: one of many links, or in a sticky folder.
      const std::string bytes = "another program's disk";
      if (c.takes == takes_name::hard_linked) std::ofstream(d / "theirs.img", std::ios::binary) << bytes;
      for (std::time_t t = started - 1; t <= std::time(nullptr); ++t) {
        const fs::path p = d / (save_stem(t) + ".img");
        if (c.takes == takes_name::hard_linked) {
          fs::create_hard_link(d / "theirs.img", p);
        } else {
          std::ofstream(p, std::ios::binary) << bytes;
          ::chmod(p.c_str(), 0666);
        }
      }
      for (const auto& [name, b] : folder_entries(d)) theirs[name] = b;
      return;
    }
    std::string changed;
    for (const auto& [name, bytes] : folder_entries(d))
      if (name.ends_with(".img")) changed = name;
    const fs::path p = d / changed;
    std::string now = slurp(p);
    if (c.in_place) {
      now.replace(1000, 4, "EDIT");
      std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(1000);
      f.write("EDIT", 4);
    } else {
      now = std::string(now.size(), 'o');
      fs::remove(p);
      std::ofstream(p, std::ios::binary) << now;
    }
    theirs[changed] = now;
    if (c.linked) {
      fs::create_hard_link(p, d / "other.img");
      theirs["other.img"] = now;
    }
  };
  const process_result r = run_kelpix_in(d, {"-new", "tos140", "-save", "-rename", "second", "-save"}, opt);
  ASSERT_FALSE(theirs.empty()) << "the other program never acted";
  std::vector<std::string> saved;
  const std::regex saved_re("o : current image saved as (.*)");
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (std::smatch m; std::regex_match(line, m, saved_re)) saved.push_back(m[1]);
  ASSERT_EQ(saved.size(), 2u) << r.out;
  ASSERT_TRUE(saved[1].ends_with("_1.img")) << r.out;
  const std::string stem = saved[1].substr(0, saved[1].size() - 6);
  EXPECT_TRUE(theirs.count(stem + ".img")) << "the run saved under a name the other program did not touch";
  EXPECT_EQ(saved[0], c.takes != takes_name::no ? saved[1] : stem + ".img");
  auto left = folder_entries(d);
  left.erase("lost+found");
  EXPECT_EQ(left.size(), theirs.size() + 1);
  for (const auto& [name, bytes] : theirs) EXPECT_TRUE(left[name] == bytes) << "the other program's " << name << " was overwritten";
  EXPECT_NE(left[stem + "_1.img"].find("SECOND"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveTwice,
                         ::testing::Values(meanwhile_case{"Replaced", nullptr, false},
                                           meanwhile_case{"EditedInPlace", nullptr, true},
                                           meanwhile_case{"ReplacedWithWholeSecondTimes", "ext2", false},
                                           // The second -save flushes its bytes while the
                                           // file is made anew under the same inode number.
                                           meanwhile_case{"ReplacedWhileTheSecondFlushes", "ext2", false,
                                                          "fdatasync@2=STOP"},
                                           meanwhile_case{"EditedAndHardLinked", nullptr, true, "fsync@1=STOP", true},
                                           // The second -save gives its file the hidden name it
                                           // renames from (the first -save linked its file once).
                                           meanwhile_case{"ReplacedWhileTheHiddenNameIsMade", nullptr, false,
                                                          "linkat@2=STOP"},
                                           // Taken just as the first -save looks at the name.
                                           meanwhile_case{"NameTakenByAHardLink", nullptr, false, "fstatat@1=STOP",
                                                          false, takes_name::hard_linked},
                                           meanwhile_case{"NameTakenInAStickyFolder", nullptr, false,
                                                          "fstatat@1=STOP", false, takes_name::sticky_folder}),
                         [](const ::testing::TestParamInfo<meanwhile_case>& i) { return std::string(i.param.name); });

// --- the order of flushes ----------------------------------------------------

// The calls that make a save durable, in order: D a file's data flushed,
// L it gets a name, R renamed over the old file, M a folder made, F(x) the
// folder x flushed. A file's data always comes before its name, and the
// folder after every name in it.
std::string flush_order(const fs::path& trace, const fs::path& dir) {
  std::ifstream in(trace);
  std::string line, seq;
  const std::regex fsync_re(R"(^\d+\s+fsync\(\d+<([^>]*)>\))");
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.find("fdatasync(") != std::string::npos) {
      seq += "D ";
    } else if (line.find("linkat(") != std::string::npos && line.find("= 0") != std::string::npos) {
      seq += "L ";
    } else if ((line.find("rename(") != std::string::npos || line.find("renameat(") != std::string::npos) &&
               line.find("= 0") != std::string::npos) {
      seq += "R ";
    } else if (line.find("mkdir(") != std::string::npos || line.find("mkdirat(") != std::string::npos) {
      seq += "M ";
    } else if (std::regex_search(line, m, fsync_re)) {
      const std::string p = m[1];
      seq += "F(" + (p == dir.string() ? std::string(".") : fs::path(p).lexically_relative(dir).string()) + ") ";
    }
  }
  return seq;
}

TEST(FlushOrder, DataThenNameThenFolder) {
  if (!strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  const temp_dir tmp;
  const fs::path d = fs::canonical(tmp.path);
  export_disk(tmp, 3);
  tmp.write("t.img", "old");
  const fs::path trace = d.parent_path() / (d.filename().string() + ".trace");
  const std::string calls = "fsync,fdatasync,linkat,rename,renameat,renameat2,mkdir,mkdirat";
  struct step {
    std::vector<std::string> args;
    std::string order;
  };
  const std::vector<step> steps = {
      {{"-open", "e.img", "-saveas", "t.img"}, "D L R F(.) "},
      {{"-new", "tos140", "-save"}, "D L F(.) "},
      {{"-open", "e.img", "-export", "out"}, "M F(.) D D D L L L F(out) "},
  };
  for (const step& s : steps) {
    const process_result r = run_kelpix_in(d, s.args, under_strace(calls, trace));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(flush_order(trace, d), s.order) << s.args[2];
  }
  fs::remove(trace);
}

}  // namespace
