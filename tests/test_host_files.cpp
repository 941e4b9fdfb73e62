// How the binary meets the host's files: links, protection, owners, special
// files, long names, size limits, full disks and a closed report. Each case
// runs the real binary (as nobody where it needs a second user) in a folder
// of its own and checks the lines printed and the bytes left on disk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/faults.h"
#include "support/host_tools.h"
#include "support/mounts.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;

// A tos140 disk written by the tool; -open then -saveas as IMG gives it back
// byte for byte.
const std::string& source_image() {
  // Built on the first call and kept in a function-local static, so the tool runs once per test
  // process and every case and fixture compares against the same bytes; .at throws if the run left
  // no src.img.
  static const std::string bytes = run_kelpix({"-new", "tos140", "-rename", "hostcase", "-saveas", "src.img"})
                                       .files.at("src.img");
  return bytes;
}

// The stream truncates any old content and is closed at the end of its full expression, before
// chmod sets the mode outright; the process umask therefore never decides the final bits, so 0444
// really gives a read-only file and 02775 keeps its set-group-id bit when the caller may set it.
void put(const fs::path& p, const std::string& data, mode_t mode = 0644) {
  std::ofstream(p, std::ios::binary) << data;
  ::chmod(p.c_str(), mode);
}

// lchown changes a symbolic link itself rather than its target, which is how the cases make
// another user's link; user and group get the same number, and any failure (as when not root)
// throws and ends the case's setup.
void own(const fs::path& p, uid_t uid) {
  if (::lchown(p.c_str(), uid, uid) != 0) throw std::runtime_error("chown " + p.string());
}

// stat follows links, so this reports the owner of the final target; on failure the pair holds -1
// converted to the unsigned id types, which no owner a check expects can match.
std::pair<uid_t, gid_t> owner_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {-1, -1};
  return {st.st_uid, st.st_gid};
}

// A sticky folder that everyone may write, as /tmp is.
void shared_folder(const fs::path& p, uid_t owner) {
  // create_directory returns false without throwing if the folder is already there; the owner is
  // set before the mode so the folder ends with exactly 01777.
  fs::create_directory(p);
  own(p, owner);
  ::chmod(p.c_str(), 01777);
}

// Only the names directly inside dir, sorted by the set; the checks compare it with an exact set,
// so any leftover entry, such as a hidden copy made beside a target, fails the case.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Cases are aggregates built in member order (name, setup, args, who, rep, fsize_limit, lines,
// check, second_user); second_user may be left off and then stays false.
struct host_case {
  const char* name;
  std::function<void(const fs::path&)> setup;  // in the case's folder
  std::vector<std::string> args;               // run after -open src.img
  // run_as::nobody runs the binary as the uid above; run_as::me runs it as the test process's own
  // user, which is root whenever a second_user case is not skipped.
  run_as who = run_as::me;
  // Only run_report::file makes the test body compare the printed lines; the closed and
  // broken_pipe cases give empty lines and are judged by their check alone.
  run_report rep = run_report::file;
  // Handed to the run as its file size limit; RLIM_INFINITY sets none, and writes past a finite
  // limit fail with "File too large", as the size cases expect.
  rlim_t fsize_limit = RLIM_INFINITY;
  std::string lines;                           // printed after the -open lines
  std::function<void(const fs::path&)> check;  // the folder afterwards
  bool second_user = false;                    // needs root to set up or to run as nobody
};

// Case names, not byte dumps, in test names and failure reports.
void PrintTo(const host_case& c, std::ostream* os) { *os << c.name; }

// Every run starts with "-open src.img", added by the test body, so these two lines open each
// expected output before the case's own lines.
const std::string opened = "C : open\no : Opened file src.img\n";
std::string saved(const std::string& name) { return "C : saveas\no : current image saved as " + name + "\n"; }
std::string refused(const std::string& name) { return "C : saveas\nE : Cannot create file " + name + "\n"; }

// symlink_status does not follow links, so a link at p fails the type check and the bytes must sit
// in a regular file of exactly that name; the bytes are compared through EXPECT_TRUE so a failure
// prints no full image dump.
void expect_file(const fs::path& p, const std::string& bytes) {
  EXPECT_EQ(fs::symlink_status(p).type(), fs::file_type::regular) << p;
  EXPECT_TRUE(slurp(p) == bytes) << p << " does not hold the expected bytes";
}

// The expected bytes of every save are the source image itself, since saving an opened IMG gives
// it back byte for byte; old stands for whatever was in a target before the run.
std::vector<host_case> host_cases() {
  const std::string& src = source_image();
  const std::string old = "the only copy";
  // 246 letters plus ".img" make a 250-byte name, five short of the usual 255-byte name limit, so
  // little room is left for any longer name made from it.
  const std::string long_name = std::string(246, 'n') + ".img";
  return {
      {"LinkIsFollowed",
       [](const fs::path& d) {
         // t.img is a relative link to real.img in the same folder; the save must land in real.img
         // and leave the link as it was.
         put(d / "real.img", "old");
         fs::create_symlink("real.img", d / "t.img");
       },
       {"-saveas", "t.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("t.img"),
       [src](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "t.img"));
         expect_file(d / "real.img", src);
       }},
      {"LinkChainAcrossFolders",
       [](const fs::path& d) {
         // Two links, each relative to its own folder: t.img points to sub/second.img, which
         // points to real.img inside sub, so each step must be resolved from the folder of the
         // link that holds it.
         fs::create_directory(d / "sub");
         put(d / "sub" / "real.img", "old");
         fs::create_symlink("real.img", d / "sub" / "second.img");
         fs::create_symlink("sub/second.img", d / "t.img");
       },
       {"-saveas", "t.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("t.img"),
       [src](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "t.img"));
         EXPECT_TRUE(fs::is_symlink(d / "sub" / "second.img"));
         expect_file(d / "sub" / "real.img", src);
         // Only the two original names are left in sub, so no copy made beside the target survives
         // the save.
         EXPECT_EQ(entries(d / "sub"), (std::set<std::string>{"real.img", "second.img"}));
       }},
      {"DanglingLinkCreatesItsTarget", [](const fs::path& d) { fs::create_symlink("made.img", d / "t.img"); },
       {"-saveas", "t.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("t.img"),
       [src](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "t.img"));
         // The link named a file that did not exist; the save creates that file through the link,
         // as opening the name on the host would.
         expect_file(d / "made.img", src);
       }},
      {"LinkLoopIsRefused",
       [](const fs::path& d) {
         // t.img and u.img name each other, so resolving either never ends; the host reports a
         // loop and the save is refused.
         fs::create_symlink("u.img", d / "t.img");
         fs::create_symlink("t.img", d / "u.img");
       },
       {"-saveas", "t.img"}, run_as::me, run_report::file, RLIM_INFINITY, refused("t.img"),
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "t.img"));
         // Refused without a trace: no third file appears and both links stay in place.
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img", "u.img"}));
       }},
      // The host follows up to 40 links in one name, and so does the tool.
      {"ChainOf40Links",
       [](const fs::path& d) {
         put(d / "real.img", "old");
         for (int i = 0; i < 40; ++i) {
           // Step i makes l<i>.img point at the next name, and step 39 points at real.img: l0 ->
           // l1 -> ... -> l39 -> real.img, exactly 40 link steps from the name given to -saveas.
           const std::string next = i == 39 ? "real.img" : "l" + std::to_string(i + 1) + ".img";
           fs::create_symlink(next, d / ("l" + std::to_string(i) + ".img"));
         }
       },
       {"-saveas", "l0.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("l0.img"),
       [src](const fs::path& d) {
         expect_file(d / "real.img", src);
         EXPECT_TRUE(fs::is_symlink(d / "l39.img"));
         // 40 links, real.img and src.img: 42 entries, so nothing new was left in the folder.
         EXPECT_EQ(entries(d).size(), 42u);
       }},
      {"FolderIsRefused", [](const fs::path& d) { fs::create_directory(d / "t.dsk"); },
       {"-saveas", "t.dsk"}, run_as::me, run_report::file, RLIM_INFINITY, "C : saveas\nE : Canot open file t.dsk\n",
       [](const fs::path& d) { EXPECT_TRUE(fs::is_empty(d / "t.dsk")); }},
      {"FifoIsRefusedAtOnce", [](const fs::path& d) { ::mkfifo((d / "t.tap").c_str(), 0644); },
       {"-saveas", "t.tap"}, run_as::me, run_report::file, RLIM_INFINITY, "C : saveas\nE : Cannot create file t.tap\n",
       [](const fs::path& d) { EXPECT_EQ(fs::status(d / "t.tap").type(), fs::file_type::fifo); }},
      {"WriteProtectedFileIsRefused",
       [old](const fs::path& d) {
         // Owned by the second user yet mode 0444, so even its owner may not write it; the case
         // folder is 0777, but the expected refusal and the entry check below show the tool does
         // not replace the file by a new one.
         put(d / "t.img", old, 0444);
         own(d / "t.img", nobody);
       },
       {"-saveas", "t.img"}, run_as::nobody, run_report::file, RLIM_INFINITY, refused("t.img"),
       [old](const fs::path& d) {
         // The refused save keeps the old bytes, and the entry check shows no copy is left beside
         // them.
         expect_file(d / "t.img", old);
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img"}));
       },
       true},
      {"ReadOnlyFolderIsWrittenInPlace",
       [old](const fs::path& d) {
         // The folder is 0555 and owned by the second user, who runs the save: no entry can be
         // made or renamed there, so the only way to save is to write the existing owner-writable
         // file in place.
         fs::create_directory(d / "ro");
         put(d / "ro" / "t.img", old, 0640);
         own(d / "ro" / "t.img", nobody);
         own(d / "ro", nobody);
         ::chmod((d / "ro").c_str(), 0555);
       },
       {"-saveas", "ro/t.img"}, run_as::nobody, run_report::file, RLIM_INFINITY, saved("ro/t.img"),
       [src](const fs::path& d) {
         expect_file(d / "ro" / "t.img", src);
         // t.img alone in ro: no entry was made there, as the folder's mode forbids.
         EXPECT_EQ(entries(d / "ro"), (std::set<std::string>{"t.img"}));
       },
       true},
      {"SetGroupIdBitStaysInPlace",
       [old](const fs::path& d) {
         // As the case above, but the file also carries the set-group-id bit (02775), set after
         // the chown so the chown cannot clear it.
         fs::create_directory(d / "ro");
         put(d / "ro" / "t.img", old);
         own(d / "ro" / "t.img", nobody);
         ::chmod((d / "ro" / "t.img").c_str(), 02775);
         own(d / "ro", nobody);
         ::chmod((d / "ro").c_str(), 0555);
       },
       {"-saveas", "ro/t.img"}, run_as::nobody, run_report::file, RLIM_INFINITY, saved("ro/t.img"),
       [src](const fs::path& d) {
         expect_file(d / "ro" / "t.img", src);
         // permissions() holds the set-group-id bit too, so comparing with 02775 shows the
         // in-place write kept it.
         EXPECT_EQ(fs::status(d / "ro" / "t.img").permissions(), fs::perms(02775));
       },
       true},
      {"StickyFolderOtherOwnerIsWrittenInPlace",
       [old](const fs::path& d) {
         // A sticky folder writable by all, owned by the test's user; the file there belongs to
         // that user too, so the second user may write the file but may not remove or rename it.
         fs::create_directory(d / "shared");
         ::chmod((d / "shared").c_str(), 01777);
         // Mode 0666 lets the second user write the file while the sticky bit forbids replacing
         // it.
         put(d / "shared" / "t.img", old, 0666);
       },
       {"-saveas", "shared/t.img"}, run_as::nobody, run_report::file, RLIM_INFINITY, saved("shared/t.img"),
       [src](const fs::path& d) {
         expect_file(d / "shared" / "t.img", src);
         struct stat st {};
         ASSERT_EQ(::stat((d / "shared" / "t.img").c_str(), &st), 0);
         // Still owned by uid 0: the bytes went into the old file, not into a new one that would
         // belong to the second user.
         EXPECT_EQ(st.st_uid, 0u);
         EXPECT_EQ(st.st_mode & 07777, 0666u);
         EXPECT_EQ(entries(d / "shared"), (std::set<std::string>{"t.img"}));
       },
       true},
      {"HardLinkSeesTheNewBytes",
       [old](const fs::path& d) {
         // A second name for the same file; the new bytes must show through both names, which only
         // a write into that file, not a new file under one name, can give.
         put(d / "t.img", old);
         fs::create_hard_link(d / "t.img", d / "other.img");
       },
       {"-saveas", "t.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("t.img"),
       [src](const fs::path& d) {
         expect_file(d / "t.img", src);
         expect_file(d / "other.img", src);
         // Two names still share one file: neither name was replaced by a new file.
         EXPECT_EQ(fs::hard_link_count(d / "t.img"), 2u);
       }},
      {"OwnerModeAndAttributesStay",
       [old](const fs::path& d) {
         // Owner, group and mode belong to the second user while the run is made as the test's
         // user; all three and the extended attribute below must come through the save unchanged.
         put(d / "t.img", old, 0640);
         own(d / "t.img", nobody);
         // Stored without its trailing NUL: sizeof v - 1 is 4 bytes.
         const char v[] = "kept";
         ::setxattr((d / "t.img").c_str(), "user.kelpix", v, sizeof v - 1, 0);
       },
       {"-saveas", "t.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("t.img"),
       [src](const fs::path& d) {
         expect_file(d / "t.img", src);
         struct stat st {};
         ASSERT_EQ(::stat((d / "t.img").c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, nobody);
         EXPECT_EQ(st.st_gid, nobody);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
         char v[16] = {};
         // v is zeroed and larger than the value, so at most the stored bytes are read back.
         ssize_t n = ::getxattr((d / "t.img").c_str(), "user.kelpix", v, sizeof v);
         // Skipped only when the file system takes no user attributes (ENOTSUP); any other failure
         // leaves n at -1, so an empty string is compared and the case fails.
         if (n >= 0 || errno != ENOTSUP) {
           EXPECT_EQ(std::string(v, n > 0 ? static_cast<std::size_t>(n) : 0), "kept");
         }
         // No copy of the file is left in the folder next to it.
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img"}));
       },
       true},
      {"SetGroupIdBitStays", [old](const fs::path& d) { put(d / "t.img", old, 02775); }, {"-saveas", "t.img"},
       run_as::me, run_report::file, RLIM_INFINITY, saved("t.img"),
       [src](const fs::path& d) {
         // Run as the test's user on its own file: the set-group-id bit must stay after the save.
         expect_file(d / "t.img", src);
         EXPECT_EQ(fs::status(d / "t.img").permissions(), fs::perms(02775));
       }},
      {"SetGroupIdBitStaysForItsOwner",
       [old](const fs::path& d) {
         // Owned by the second user, who then runs the save on a file that carries the
         // set-group-id bit.
         put(d / "t.img", old);
         own(d / "t.img", nobody);
         ::chmod((d / "t.img").c_str(), 02775);  // after the owner: a chown clears the bit
       },
       {"-saveas", "t.img"}, run_as::nobody, run_report::file, RLIM_INFINITY, saved("t.img"),
       [src](const fs::path& d) {
         expect_file(d / "t.img", src);
         // The owner's own save keeps 02775, set-group-id bit included.
         EXPECT_EQ(fs::status(d / "t.img").permissions(), fs::perms(02775));
       },
       true},
      {"NameOf250Bytes", [](const fs::path&) {}, {"-saveas", long_name}, run_as::me, run_report::file, RLIM_INFINITY,
       saved(long_name),
       [src, long_name](const fs::path& d) {
         // A new file under the 250-byte name, with nothing else left in the folder.
         expect_file(d / long_name, src);
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", long_name}));
       }},
      // In place, the copy's hidden name is cut to fit as well.
      {"NameOf250BytesInPlace",
       [long_name](const fs::path& d) {
         // The hard link makes the save write the long-named file in place, so any hidden name
         // made from the long one must still fit in a name.
         put(d / long_name, "old");
         fs::create_hard_link(d / long_name, d / "other.img");
       },
       {"-saveas", long_name}, run_as::me, run_report::file, RLIM_INFINITY, saved(long_name),
       [src, long_name](const fs::path& d) {
         expect_file(d / long_name, src);
         expect_file(d / "other.img", src);
         // Exactly the two links of one file and src.img: no hidden copy is left.
         EXPECT_EQ(entries(d), (std::set<std::string>{"other.img", "src.img", long_name}));
       }},
      {"FileSizeLimitKeepsTheOldFile", [old](const fs::path& d) { put(d / "t.img", old); },
       {"-saveas", "t.img", "-saveas", "t.tap"}, run_as::me, run_report::file, 100000,
       "C : saveas\nE : cannot write file t.img (File too large)\nC : saveas\nTAP file \xC2\xABt.tap\xC2\xBB created.\n",
       [old](const fs::path& d) {
         // The size limit stops the first save before the old bytes change, the folder holds
         // nothing extra, and the later TAP save still succeeds, so one failed command does not
         // end the run.
         expect_file(d / "t.img", old);
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img", "t.tap"}));
       }},
      {"FileSizeLimitInPlaceKeepsTheOldFile",
       [old](const fs::path& d) {
         // With a second link the save goes in place; the limit must still leave both names
         // holding the old bytes.
         put(d / "t.img", old);
         fs::create_hard_link(d / "t.img", d / "other.img");
       },
       {"-saveas", "t.img"}, run_as::me, run_report::file, 100000, "C : saveas\nE : cannot write file t.img (File too large)\n",
       [old](const fs::path& d) {
         // The old content survives whole under both names.
         expect_file(d / "t.img", old);
         expect_file(d / "other.img", old);
       }},
      // Refused before anything is touched: not even the file's time changes.
      {"FileSizeLimitInPlaceLeavesTheTime",
       [old](const fs::path& d) {
         // The file's time is set to a fixed point 30 years after the clock's epoch, far from now,
         // so any write or truncate during the run would change it.
         put(d / "t.img", old);
         fs::create_hard_link(d / "t.img", d / "other.img");
         fs::last_write_time(d / "t.img", fs::file_time_type(std::chrono::hours(24 * 365 * 30)));
       },
       {"-saveas", "t.img"}, run_as::me, run_report::file, 100000, "C : saveas\nE : cannot write file t.img (File too large)\n",
       [old](const fs::path& d) {
         expect_file(d / "t.img", old);
         // Compared exactly: the refused save touched neither the bytes nor the time.
         EXPECT_EQ(fs::last_write_time(d / "t.img"), fs::file_time_type(std::chrono::hours(24 * 365 * 30)));
       }},
      {"SizeLimitEqualToTheFile", [](const fs::path&) {}, {"-saveas", "t.img"}, run_as::me, run_report::file,
       163840, saved("t.img"), [src](const fs::path& d) { expect_file(d / "t.img", src); }},
      {"SizeLimitEqualToTheFileInPlace",
       [old](const fs::path& d) {
         // Limit equal to the image size, in place through a hard link: the write fits exactly and
         // must succeed.
         put(d / "t.img", old);
         fs::create_hard_link(d / "t.img", d / "other.img");
       },
       {"-saveas", "t.img"}, run_as::me, run_report::file, 163840, saved("t.img"),
       [src](const fs::path& d) {
         // Both names see the full new image, so the file was written in place up to the limit and
         // no further.
         expect_file(d / "t.img", src);
         expect_file(d / "other.img", src);
       }},
      {"InPlaceOverAHugeFileIsRefused",
       [](const fs::path& d) {
         // 64 MiB plus one byte: 67108865 bytes, all but the first four a hole made by truncate,
         // and a hard link so the save would go in place.
         put(d / "t.img", "huge");
         ::truncate((d / "t.img").c_str(), (off_t{64} << 20) + 1);
         fs::create_hard_link(d / "t.img", d / "other.img");
       },
       {"-saveas", "t.img"}, run_as::me, run_report::file, RLIM_INFINITY,
       "C : saveas\nE : cannot write file t.img (File too large)\n",
       [](const fs::path& d) {
         // Refused without a limit: the size is unchanged at 67108865 bytes, the first four bytes
         // still read "huge", and no entry was added.
         EXPECT_EQ(fs::file_size(d / "t.img"), (std::uintmax_t{64} << 20) + 1);
         std::ifstream f(d / "t.img", std::ios::binary);
         char head[4] = {};
         f.read(head, 4);
         EXPECT_EQ(std::string(head, 4), "huge");
         EXPECT_EQ(entries(d), (std::set<std::string>{"other.img", "src.img", "t.img"}));
       }},
      // The largest file still written over in place.
      {"InPlaceOverAFileOfExactly64MiB",
       [](const fs::path& d) {
         // Exactly 64 MiB (67108864 bytes) is still written over in place.
         put(d / "t.img", "huge");
         ::truncate((d / "t.img").c_str(), off_t{64} << 20);
         fs::create_hard_link(d / "t.img", d / "other.img");
       },
       {"-saveas", "t.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("t.img"),
       [src](const fs::path& d) {
         // The file now holds only the image's bytes under both names, so the old length was cut
         // down to the image's length.
         expect_file(d / "t.img", src);
         expect_file(d / "other.img", src);
         EXPECT_EQ(entries(d), (std::set<std::string>{"other.img", "src.img", "t.img"}));
       }},
      {"GroupAloneDiffers",
       [old](const fs::path& d) {
         // Owner root, group 4242: only the group differs from the user running the save.
         put(d / "t.img", old, 0640);
         if (::chown((d / "t.img").c_str(), 0, 4242) != 0) throw std::runtime_error("chown");
       },
       {"-saveas", "t.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("t.img"),
       [src](const fs::path& d) {
         expect_file(d / "t.img", src);
         // Both owner and group are still those set up, after a run by the test's user.
         EXPECT_EQ(owner_of(d / "t.img"), (std::pair<uid_t, gid_t>{0, 4242}));
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img"}));
       },
       true},
      {"GroupOfNoMemberStays",
       [old](const fs::path& d) {
         // Owned by the second user with group 4242 and group-writable; the second user saves it.
         put(d / "t.img", old, 0664);
         if (::chown((d / "t.img").c_str(), nobody, 4242) != 0) throw std::runtime_error("chown");
       },
       {"-saveas", "t.img"}, run_as::nobody, run_report::file, RLIM_INFINITY, saved("t.img"),
       [src](const fs::path& d) {
         expect_file(d / "t.img", src);
         // The group stays 4242 after the second user's own save, and no copy is left beside the
         // file.
         EXPECT_EQ(owner_of(d / "t.img"), (std::pair<uid_t, gid_t>{nobody, 4242}));
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img"}));
       },
       true},
      {"OthersLinkInSharedFolderIsRefused",
       [old](const fs::path& d) {
         // A sticky shared folder owned by root holds a link owned by the second user that points
         // at the test user's private file.
         shared_folder(d / "shared", 0);
         put(d / "secret.img", old, 0600);
         // The link's text is relative to the shared folder, so "../secret.img" reaches the case
         // folder.
         fs::create_symlink("../secret.img", d / "shared" / "game.img");
         // lchown gives the link itself to the second user; the target stays the test user's.
         own(d / "shared" / "game.img", nobody);
       },
       {"-saveas", "shared/game.img"}, run_as::me, run_report::file, RLIM_INFINITY, refused("shared/game.img"),
       [old](const fs::path& d) {
         // The save is refused though the running user could write the target: the private file
         // keeps its bytes and the link stays.
         expect_file(d / "secret.img", old);
         EXPECT_TRUE(fs::is_symlink(d / "shared" / "game.img"));
         EXPECT_EQ(entries(d / "shared"), (std::set<std::string>{"game.img"}));
       },
       true},
      {"OthersDanglingLinkInSharedFolderIsRefused",
       [](const fs::path& d) {
         // Same sticky folder, but the second user's link dangles into a private folder of the
         // test user.
         shared_folder(d / "shared", 0);
         fs::create_directory(d / "private");
         ::chmod((d / "private").c_str(), 0700);
         // The target does not exist yet; following the link would create it inside the 0700
         // folder.
         fs::create_symlink("../private/made.img", d / "shared" / "game.img");
         own(d / "shared" / "game.img", nobody);
       },
       {"-saveas", "shared/game.img"}, run_as::me, run_report::file, RLIM_INFINITY, refused("shared/game.img"),
       [](const fs::path& d) { EXPECT_TRUE(fs::is_empty(d / "private")); }, true},
      // The case's folder is world-writable but not sticky: anyone may
      // replace any entry there anyway, and the link is followed as the host
      // follows it.
      {"OthersLinkInWorldWritableFolderIsFollowed",
       [old](const fs::path& d) {
         // The link in the case folder itself, owned by the second user; that folder is 0777 but
         // has no sticky bit.
         fs::create_directory(d / "sub");
         put(d / "sub" / "mine.img", old);
         fs::create_symlink("sub/mine.img", d / "game.img");
         own(d / "game.img", nobody);
       },
       {"-saveas", "game.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("game.img"),
       [src](const fs::path& d) {
         // The save went through the link into the test user's file, and the link is kept.
         expect_file(d / "sub" / "mine.img", src);
         EXPECT_TRUE(fs::is_symlink(d / "game.img"));
       },
       true},
      {"OwnLinkInSharedFolderIsFollowed",
       [old](const fs::path& d) {
         // The shared folder belongs to the second user, but the link belongs to the test user who
         // runs the save, so it is followed.
         shared_folder(d / "shared", nobody);
         put(d / "mine.img", old);
         fs::create_symlink("../mine.img", d / "shared" / "game.img");
       },
       {"-saveas", "shared/game.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("shared/game.img"),
       [src](const fs::path& d) {
         // The save lands in the link's target and the link stays.
         expect_file(d / "mine.img", src);
         EXPECT_TRUE(fs::is_symlink(d / "shared" / "game.img"));
       },
       true},
      {"FolderOwnersLinkInSharedFolderIsFollowed",
       [old](const fs::path& d) {
         // Link and shared folder both belong to the second user, who owns the folder, so the link
         // is followed though the test user runs the save.
         shared_folder(d / "shared", nobody);
         put(d / "theirs.img", old, 0666);
         fs::create_symlink("../theirs.img", d / "shared" / "game.img");
         own(d / "shared" / "game.img", nobody);
       },
       {"-saveas", "shared/game.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("shared/game.img"),
       [src](const fs::path& d) { expect_file(d / "theirs.img", src); }, true},
      {"LinkToAFolderIsFollowed",
       [](const fs::path& d) {
         // The link names a folder and sits in the middle of the given path, not at its end.
         fs::create_directory(d / "sub");
         fs::create_symlink("sub", d / "lnk");
       },
       {"-saveas", "lnk/t.img"}, run_as::me, run_report::file, RLIM_INFINITY, saved("lnk/t.img"),
       [src](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "lnk"));
         // The new file is made inside the real folder; lnk stays a link.
         expect_file(d / "sub" / "t.img", src);
       }},
      // A link whose text ends in "/" can only name a folder: refused by
      // every writer as a folder is, whether its target is missing or a file.
      {"LinkEndingInASlashIsRefused",
       [](const fs::path& d) {
         // x is the content for -write; kept.bin is a plain file that a link ending in "/" must
         // not reach.
         put(d / "x", "data");
         put(d / "kept.bin", "kept");
         // Both links name missing targets; their trailing "/" marks them as folders.
         fs::create_symlink("new.img/", d / "ts.img");
         fs::create_symlink("new.dsk/", d / "ts.dsk");
         // kept.bin exists, but "kept.bin/" cannot name a regular file, so the link resolves to
         // nothing usable.
         fs::create_symlink("kept.bin/", d / "k.bin");
       },
       {"-saveas", "ts.img", "-saveas", "ts.dsk", "-write", "x", "k.bin", "-read", "k.bin", "ts.img", "-sread",
        "k.bin", "ts.dsk", "-export"},
       run_as::me, run_report::file, RLIM_INFINITY,
       refused("ts.img") + "C : saveas\nE : Canot open file ts.dsk\nC : write\no : file \xC2\xABx\xC2\xBB saved as "
       "\xC2\xABK.BIN\xC2\xBB\nC : read\nE : cannot open file ts.img !\nC : sread\nE : cannot open file ts.dsk !\n"
       "C : export\nE : cannot open file ./k.bin !\nO : all files exported to  folder '.'\n",
       [](const fs::path& d) {
         // No new.img or new.dsk was made, and k.bin stays a link.
         EXPECT_EQ(entries(d), (std::set<std::string>{"k.bin", "kept.bin", "src.img", "ts.dsk", "ts.img", "x"}));
         // The export's failure on k.bin left kept.bin untouched.
         expect_file(d / "kept.bin", "kept");
       }},
      // Another user's link to a folder, in the middle of the path: not
      // followed by any writer, nor by the folder -export makes.
      {"OthersFolderLinkInSharedFolderIsRefused",
       [old](const fs::path& d) {
         // A root-owned sticky shared folder holds a link owned by the second user, d, that points
         // at the victim folder; three writers go through it: an existing file, a new file and an
         // export folder.
         shared_folder(d / "shared", 0);
         fs::create_directory(d / "victim");
         put(d / "victim" / "v.img", old);
         fs::create_symlink("../victim", d / "shared" / "d");
         // lchown makes the folder link itself the second user's, not the folder it points to.
         own(d / "shared" / "d", nobody);
       },
       {"-saveas", "shared/d/v.img", "-saveas", "shared/d/new.img", "-export", "shared/d/ex"}, run_as::me,
       run_report::file, RLIM_INFINITY,
       refused("shared/d/v.img") + refused("shared/d/new.img") + "C : export\nE : cannot create folder shared/d/ex\n",
       [old](const fs::path& d) {
         // Nothing added to or removed from the victim folder, and its file keeps its bytes.
         EXPECT_EQ(entries(d / "victim"), (std::set<std::string>{"v.img"}));
         expect_file(d / "victim" / "v.img", old);
       },
       true},
      // A drop folder: the user may write and search it but not read it, so
      // cannot open it to flush it. What they wrote there is as safe as they
      // can make it, and the lines say it is written.
      {"DropFolderTakesSavesAndAnExport",
       [old](const fs::path& d) {
         // Mode 0733 for the folder: its owner may do anything, others may write and enter it but
         // not list it.
         fs::create_directory(d / "drop");
         put(d / "drop" / "t.img", old, 0644);
         // The existing file there belongs to the second user, who runs the save.
         own(d / "drop" / "t.img", nobody);
         ::chmod((d / "drop").c_str(), 0733);
         // x is written into the image and then exported into drop/ex.
         put(d / "x", "data");
       },
       {"-saveas", "drop/t.img", "-saveas", "drop/new.img", "-write", "x", "-export", "drop/ex"}, run_as::nobody,
       run_report::file, RLIM_INFINITY,
       saved("drop/t.img") + saved("drop/new.img") +
           "C : write\no : file \xC2\xABx\xC2\xBB saved as \xC2\xABX\xC2\xBB\nC : export\no : File x saved as "
           "drop/ex/x\nO : all files exported to  folder 'drop/ex'\n",
       [src](const fs::path& d) {
         // Both saves hold the full image: into the second user's old file and into a new one.
         expect_file(d / "drop" / "t.img", src);
         expect_file(d / "drop" / "new.img", src);
         expect_file(d / "drop" / "ex" / "x", "data");
         // Listed by the test, which may read the folder: the export folder and the two images,
         // and nothing hidden.
         EXPECT_EQ(entries(d / "drop"), (std::set<std::string>{"ex", "new.img", "t.img"}));
       },
       true},
      {"ClosedReportStillSaves", [](const fs::path&) {}, {"-list", "-saveas", "b.img"}, run_as::me, run_report::closed,
       RLIM_INFINITY, "", [src](const fs::path& d) { expect_file(d / "b.img", src); }},
      {"BrokenPipeStillSaves", [](const fs::path&) {}, {"-list", "-saveas", "b.img", "-saveas", "c.dsk"}, run_as::me,
       run_report::broken_pipe, RLIM_INFINITY, "",
       [src](const fs::path& d) {
         // The first save completes whole even with the report pipe broken.
         expect_file(d / "b.img", src);
         // Only its presence is checked for c.dsk, not its bytes.
         EXPECT_TRUE(fs::exists(d / "c.dsk"));
       }},
      {"ExportIntoReadOnlyFileKeepsIt",
       [](const fs::path& d) {
         // y.bin belongs to the second user and is read-only (0444); the same user exports a file
         // of that host name from the image.
         put(d / "x", "data");
         put(d / "y.bin", "mine", 0444);
         // The -write commands store x in the image under the names y.bin and z.bin, which the
         // export later writes back to the host.
         own(d / "y.bin", nobody);
       },
       {"-write", "x", "y.bin", "-write", "x", "z.bin", "-export"}, run_as::nobody, run_report::file, RLIM_INFINITY,
       "C : write\no : file \xC2\xABx\xC2\xBB saved as \xC2\xABY.BIN\xC2\xBB\nC : write\no : file \xC2\xABx\xC2\xBB "
       "saved as \xC2\xABZ.BIN\xC2\xBB\nC : export\nE : cannot open file ./y.bin !\no : File z.bin saved as "
       "./z.bin\nO : all files exported to  folder '.'\n",
       [](const fs::path& d) {
         // The refused export kept y.bin's bytes; z.bin got the exported data.
         expect_file(d / "y.bin", "mine");
         expect_file(d / "z.bin", "data");
       },
       true},
  };
}

// Each element of host_cases() becomes one test, named after the case.
class HostFiles : public ::testing::TestWithParam<host_case> {};

// One flow for all cases: fresh folder, source image, setup, one run, then the printed lines and
// the case's own check.
TEST_P(HostFiles, EachCasePrintsItsLinesAndLeavesItsBytes) {
  const host_case& c = GetParam();
  // Only root can give files to the second user or run the binary as it.
  if (c.second_user && ::geteuid() != 0) GTEST_SKIP() << "a second user needs the tests to run as root";
  // A new temporary folder per case, so no case sees files left by another.
  temp_dir tmp;
  const fs::path dir = tmp.path / "work";
  fs::create_directory(dir);
  // nobody must be able to reach and write the folder of the case.
  ::chmod(tmp.path.c_str(), 0755);
  ::chmod(dir.c_str(), 0777);
  // Written before setup, so every case's folder starts with src.img and the entry checks list it.
  put(dir / "src.img", source_image());
  c.setup(dir);
  // The case's arguments follow "-open src.img", which gives the opened lines at the head of the
  // output.
  std::vector<std::string> args = {"-open", "src.img"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  run_options opt;
  opt.who = c.who;
  opt.rep = c.rep;
  opt.fsize_limit = c.fsize_limit;
  // Runs in the case's folder, so relative names in args and in the expected lines are relative to
  // it.
  process_result r = run_kelpix_in(dir, args, opt);
  // A run flagged as blocked ends the case here, before any output or disk check.
  ASSERT_FALSE(r.blocked);
  EXPECT_EQ(r.code, 0);
  if (c.rep == run_report::file) {
    // The run prints one more newline at its end, added here after the case's lines.
    EXPECT_EQ(r.out, opened + c.lines + "\n");
  }
  // Runs even when the lines differed, since EXPECT does not stop the test.
  c.check(dir);
}

// Case names use only letters and digits, as gtest requires for parameter names.
INSTANTIATE_TEST_SUITE_P(Cases, HostFiles, ::testing::ValuesIn(host_cases()),
                         [](const ::testing::TestParamInfo<host_case>& i) { return std::string(i.param.name); });

// Readers take regular files only: a fifo never blocks the run.
TEST(HostReaders, SpecialFilesAreRefusedAtOnce) {
  // Here the temporary folder itself is the working folder.
  temp_dir tmp;
  const fs::path dir = tmp.path;
  // A fifo with no writer: opening it for reading would wait for one, so any reader that opened it
  // would hang the run.
  ASSERT_EQ(::mkfifo((dir / "f.tap").c_str(), 0644), 0);
  fs::create_directory(dir / "d");
  // A fifo beside a regular file inside the folder given to -import.
  ASSERT_EQ(::mkfifo((dir / "d" / "p").c_str(), 0644), 0);
  put(dir / "d" / "a", "hi");
  process_result r =
      run_kelpix_in(dir, {"-open", "f.tap", "-dskscan", "f.tap", "-write", "f.tap", "-new", "tos4", "-import", "d"});
  // The run must end on its own, not be stopped as blocked.
  ASSERT_FALSE(r.blocked);
  // Each command refuses the fifo at once; the import passes over d/p and still takes d/a, so one
  // special file does not stop a folder import.
  EXPECT_EQ(r.out,
            "C : open\nE : unknown file type : f.tap\n"
            "C : dskscan\n\n----====    dskinfo    ====----\n\nE : Cannot open file \xC2\xAB" "f.tap\xC2\xBB\n\n"
            "C : write\nE : cannot open file f.tap\n"
            "C : new\no : name changed to <ANEWDISK>\no : created empty image (format: tos4, size: 168kB, name: "
            "ANEWDISK)\n"
            "C : import\nE : file \xC2\xAB" "d/p\xC2\xBB doesn't exist.\no : file \xC2\xAB" "d/a\xC2\xBB saved as "
            "\xC2\xAB" "A\xC2\xBB\nO : all files from \xC2\xAB" "d\xC2\xBB were imported.\n\n");
}

// A small full file system, mounted for the test: the old file stays and
// nothing is left behind, also where the file is written in place.
class HostFull : public ::testing::Test {
 protected:
  // Mounts a small tmpfs at full inside the temporary folder; when it cannot be mounted, why_not
  // tells the reason and the test is skipped.
  void SetUp() override {
    full_.emplace("tmpfs", 256, "", dir() / "full");
    if (!full_->why_not().empty()) GTEST_SKIP() << full_->why_not();
    // The image goes outside the small file system, so opening it never needs space there.
    put(dir() / "src.img", source_image());
  }
  const fs::path& dir() const { return tmp_.path; }
  // Takes all but KEEP bytes of the free space.
  void fill(std::size_t keep) { full_->fill(keep); }
  // Prefixes "-open src.img", as the parameterised cases do, and runs in the temporary folder.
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
  // Declared before full_, so full_ is destroyed first: the small file system goes before its
  // mount point's folder.
  temp_dir tmp_;
  std::optional<small_fs> full_;
};

// Leaves 65536 bytes free, and both saves must fail with "No space left on device".
TEST_F(HostFull, NewAndReplacedFilesKeepTheOldFile) {
  // An old target and a new name on the full file system.
  put(dir() / "full" / "t.img", "old");
  fill(64 * 1024);
  const process_result r = run({"-saveas", "full/t.img", "-saveas", "full/n.img"});
  EXPECT_EQ(r.out, opened + "C : saveas\nE : cannot write file full/t.img (No space left on device)\n"
                            "C : saveas\nE : cannot write file full/n.img (No space left on device)\n\n");
  EXPECT_EQ(slurp(dir() / "full" / "t.img"), "old");
  // Only the filler and the old file: nothing left by either failed save.
  EXPECT_EQ(entries(dir() / "full"), (std::set<std::string>{"filler", "t.img"}));
}

// Written in place (a second link), a small file that must grow: the space
// is found missing before the first byte changes.
TEST_F(HostFull, InPlaceGrowthKeepsTheOldFile) {
  // The hard link makes the save go in place.
  put(dir() / "full" / "t.img", "old");
  fs::create_hard_link(dir() / "full" / "t.img", dir() / "full" / "other.img");
  fill(64 * 1024);
  // Killed at its first write when the fault shim loads, so passing means the missing space was
  // found before any write.
  const process_result r = run({"-saveas", "full/t.img"}, no_write_at_all());
  EXPECT_EQ(r.out, opened + "C : saveas\nE : cannot write file full/t.img (No space left on device)\n\n");
  EXPECT_EQ(slurp(dir() / "full" / "t.img"), "old");
  // The old file and both its names stay, with nothing new next to them.
  EXPECT_EQ(entries(dir() / "full"), (std::set<std::string>{"filler", "other.img", "t.img"}));
}

// A sparse old disk of the same size: its holes need space too, and that is
// found missing before its first byte changes.
TEST_F(HostFull, InPlaceOverHolesKeepsTheOldFile) {
  // The expected old content: the image's length in zeros with "olddk" at the start.
  std::string old(source_image().size(), '\0');
  old.replace(0, 5, "olddk");
  {
    // Only those five bytes are written; truncate below extends the file to the image's size as a
    // hole.
    std::ofstream f(dir() / "full" / "t.img", std::ios::binary);
    f << "olddk";
  }
  ::truncate((dir() / "full" / "t.img").c_str(), static_cast<off_t>(old.size()));
  fs::create_hard_link(dir() / "full" / "t.img", dir() / "full" / "other.img");
  fill(64 * 1024);
  const process_result r = run({"-saveas", "full/t.img"}, no_write_at_all());
  EXPECT_EQ(r.out, opened + "C : saveas\nE : cannot write file full/t.img (No space left on device)\n\n");
  // The sparse old file still reads back as the same bytes, holes included.
  EXPECT_TRUE(slurp(dir() / "full" / "t.img") == old);
  EXPECT_EQ(entries(dir() / "full"), (std::set<std::string>{"filler", "other.img", "t.img"}));
}

// An export that runs out of space: the files that fit are there, whole, and
// nothing hidden is left.
TEST_F(HostFull, ExportLeavesNoTemporaryFile) {
  // Leaves 102400 bytes free, less than the eight 20000-byte files (160000 bytes) the export will
  // need.
  fill(100 * 1024);
  std::vector<std::string> args;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "f" + std::to_string(i);
    // f0 to f7, each 20000 copies of one letter from 'a' to 'h'.
    put(dir() / name, std::string(20000, static_cast<char>('a' + i)));
    args.insert(args.end(), {"-write", name});
  }
  args.insert(args.end(), {"-export", "full/out"});
  const process_result r = run(args);
  // At least one file must fail for lack of space.
  EXPECT_NE(r.out.find("(No space left on device)"), std::string::npos) << r.out;
  for (const std::string& name : entries(dir() / "full" / "out")) {
    // A name starting with a dot would be a hidden leftover from a failed write.
    EXPECT_NE(name[0], '.') << name;
    // name[1] - '0' gives the index back from the name, e.g. "f3" gives 3 and so 'd': each file
    // present must be whole.
    EXPECT_EQ(slurp(dir() / "full" / "out" / name), std::string(20000, static_cast<char>('a' + (name[1] - '0'))));
  }
}

// New files get what the user's umask leaves of 0666, whoever writes them.
TEST(HostNewFiles, TakeTheUmask) {
  temp_dir tmp;
  const fs::path& d = tmp.path;
  put(d / "src.img", source_image());
  put(d / "x", "data");
  run_options opt;
  // With umask 027 a new file made with 0666 gets 0666 & ~027 = 0640.
  opt.umask = 027;
  const process_result r = run_kelpix_in(
      d, {"-open", "src.img", "-write", "x", "-saveas", "n.img", "-saveas", "n.tap", "-read", "x", "r", "-export", "out"},
      opt);
  ASSERT_EQ(r.code, 0);
  // The checked files cover a saved IMG, a saved TAP, a file read from the image to the host, and
  // a file made by -export.
  for (const char* name : {"n.img", "n.tap", "r", "out/x"}) {
    struct stat st {};
    ASSERT_EQ(::stat((d / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
}

// ACL entries as the host stores them in an extended attribute.
std::string acl(std::initializer_list<std::array<unsigned, 3>> entries) {
  // Header: version 2 as a four-byte little-endian number.
  std::string v = {2, 0, 0, 0};
  for (const auto& [tag, perm, id] : entries)
    for (unsigned x : {tag, tag >> 8, perm, perm >> 8, id, id >> 8, id >> 16, id >> 24}) v.push_back(static_cast<char>(x));
  // 0xFFFFFFFF as the id marks entries that name no particular user or group.
  return v;
}

// A folder whose default ACL gives new files one: a file that had none
// still has none after a save.
TEST(HostAcl, TargetWithoutOneGetsNone) {
  temp_dir tmp;
  const fs::path& d = tmp.path;
  put(d / "src.img", source_image());
  put(d / "t.img", "old", 0644);
  // user::rwx user:nobody:rw- group::r-x mask::rwx other::r-x
  const std::string def = acl({{0x01, 7, 0xFFFFFFFF}, {0x02, 6, nobody}, {0x04, 5, 0xFFFFFFFF},
                               {0x10, 7, 0xFFFFFFFF}, {0x20, 5, 0xFFFFFFFF}});
  // Setting a default ACL on the folder fails where the file system has no ACL support.
  if (::setxattr(d.c_str(), "system.posix_acl_default", def.data(), def.size(), 0) != 0)
    GTEST_SKIP() << "this file system takes no ACLs";
  // A new file in the folder shows whether it inherits the default ACL; if not, the check below
  // would prove nothing.
  put(d / "probe", "");
  if (::getxattr((d / "probe").c_str(), "system.posix_acl_access", nullptr, 0) < 0)
    GTEST_SKIP() << "new files here inherit no ACL";
  // t.img was made before the default ACL was set, so it has no ACL of its own.
  const process_result r = run_kelpix_in(d, {"-open", "src.img", "-saveas", "t.img"});
  EXPECT_EQ(r.out, opened + saved("t.img") + "\n");
  expect_file(d / "t.img", source_image());
  // No access ACL after the save: getxattr fails with ENODATA.
  EXPECT_LT(::getxattr((d / "t.img").c_str(), "system.posix_acl_access", nullptr, 0), 0);
  EXPECT_EQ(errno, ENODATA);
  struct stat st {};
  ASSERT_EQ(::stat((d / "t.img").c_str(), &st), 0);
  // The mode stays 0644, not one derived from the folder's default ACL.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Two files whose host names coincide: the first keeps its host file, the
// second is reported and written nowhere.
TEST(ExportClash, SecondFileNeverReplacesTheFirst) {
  // Two image files whose names differ, "1_x" and "1:x", which the report shows both land on the
  // host name out/1_x.
  run_result r = run_kelpix({"-new", "tos140", "-mkdir", "d", "-write", "root.bin", "1_x", "-write", "sub.bin", "1:x",
                             "-export", "out"},
                            {{"root.bin", "root file"}, {"sub.bin", "folder file"}});
  // The report from the export command on; find must see "C : export", else substr throws.
  const std::string tail = r.out.substr(r.out.find("C : export\n"));
  EXPECT_EQ(tail,
            "C : export\n"
            "o : File 1_x saved as out/1_x\n"
            "E : File «1:x» not saved: out/1_x already holds file «1_x».\n"
            "O : all files exported to  folder 'out'\n\n");
  // The first file keeps its host file.
  EXPECT_EQ(r.files.at("out/1_x"), "root file");
  // Exactly one host file under out/: the second file went nowhere.
  EXPECT_EQ(std::count_if(r.files.begin(), r.files.end(), [](const auto& f) { return f.first.rfind("out/", 0) == 0; }),
            1);
}

// A new file's clash is found by the folder it would be made in, however
// that folder is named: a dangling link a -> $PWD/b makes files a and b one.
TEST(ExportClash, ADanglingLinkToALaterNameIsThatFile) {
  temp_dir tmp;
  // canonical gives the absolute folder name, so the link below names b by the same path the run
  // uses.
  const fs::path d = fs::canonical(tmp.path);
  put(d / "a", "bytes of a");
  put(d / "b", "bytes of b");
  // An image holding files a and b, built from host files of those names.
  ASSERT_EQ(run_kelpix_in(d, {"-new", "tos140", "-write", "a", "-write", "b", "-saveas", "e.img"}).code, 0);
  // The host copies go, so the export must make both anew.
  fs::remove(d / "a");
  fs::remove(d / "b");
  // Now a is a dangling link whose absolute target is b.
  fs::create_symlink(d / "b", d / "a");
  // Exports a and then b into the current folder.
  const process_result r = run_kelpix_in(d, {"-open", "e.img", "-export"});
  EXPECT_EQ(r.out.substr(r.out.find("C : export\n")),
            "C : export\n"
            "o : File a saved as ./a\n"
            "E : File «b» not saved: ./b already holds file «a».\n"
            "O : all files exported to  folder '.'\n\n");
  EXPECT_TRUE(fs::is_symlink(d / "a"));
  // Writing a through its link created b with a's bytes; b's own export was then refused.
  EXPECT_EQ(slurp(d / "b"), "bytes of a");
}

// The file an export writes decides a clash, not its name: a link to the
// name of a later file, or two hard links of one file.
TEST(ExportClash, LinksAndHardLinksAreOneFile) {
  temp_dir tmp;
  const fs::path& d = tmp.path;
  // Four files built into the image, exported later into the folder that made them.
  std::vector<std::string> args = {"-new", "tos140"};
  for (const char* name : {"s4.bin", "s5.bin", "s6.bin", "s7.bin"}) {
    put(d / name, std::string("bytes of ") + name);
    args.insert(args.end(), {"-write", name});
  }
  args.insert(args.end(), {"-saveas", "e.img"});
  ASSERT_EQ(run_kelpix_in(d, args).code, 0);
  // The host copies are removed so that each name can be replaced by a link.
  for (const char* name : {"s4.bin", "s5.bin", "s6.bin", "s7.bin"}) fs::remove(d / name);
  // s4.bin now points at s5.bin, the name of a later file.
  fs::create_symlink("s5.bin", d / "s4.bin");
  put(d / "s6.bin", "old");
  // s6.bin and s7.bin become two names of one host file.
  fs::create_hard_link(d / "s6.bin", d / "s7.bin");
  // Exports the four files into the current folder.
  const process_result r = run_kelpix_in(d, {"-open", "e.img", "-export"});
  EXPECT_EQ(r.out.substr(r.out.find("C : export\n")),
            "C : export\n"
            "o : File s4.bin saved as ./s4.bin\n"
            "E : File «s5.bin» not saved: ./s5.bin already holds file «s4.bin».\n"
            "o : File s6.bin saved as ./s6.bin\n"
            "E : File «s7.bin» not saved: ./s7.bin already holds file «s6.bin».\n"
            "O : all files exported to  folder '.'\n\n");
  EXPECT_TRUE(fs::is_symlink(d / "s4.bin"));
  // s4's export went through the link into s5.bin, and s5's own export was then refused.
  EXPECT_EQ(slurp(d / "s5.bin"), "bytes of s4.bin");
  // s6.bin got its bytes; s7's export was refused as it names the same file.
  EXPECT_EQ(slurp(d / "s6.bin"), "bytes of s6.bin");
  // Still two names for one file: the refused export did not replace s7.bin.
  EXPECT_EQ(fs::hard_link_count(d / "s7.bin"), 2u);
}

}  // namespace
