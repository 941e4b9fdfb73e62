// The host's limits: names of 250 bytes and of more than 255, a file size
// limit below or equal to the disk, and the largest file still written over
// in place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/host_cases.h"
#include "support/param_name.h"

namespace fs = std::filesystem;

namespace {

// Builds the table of host-limit cases. Each row gives the tool's arguments and the exact output
// lines expected. A row may also give a setup of the case's folder, a file size limit, and a check
// run on the folder afterwards.
std::vector<host_case> limit_cases() {
  // The lambdas below capture src by value, so each one holds its own copy of the image's bytes
  // rather than this reference.
  const std::string& src = source_image();
  const std::string old = "the only copy";
  // 246 'n' bytes plus ".img" give a 250-byte name, a few bytes under the 255-byte name limit.
  const std::string long_name = std::string(246, 'n') + ".img";
  // 252 + 4 is one byte past 255, the shortest name the refusal cases can use.
  const std::string too_long = std::string(252, 'n') + ".img";  // 256 bytes
  auto with_a = [](const fs::path& d) { put(d / "a.txt", "a file"); };
  // Comparing the folder's exact entries also catches a partial or hidden copy left beside the two
  // original files.
  auto untouched = [](const fs::path& d) { EXPECT_EQ(entries(d), (std::set<std::string>{"a.txt", "src.img"})); };
  return {
      {.name = "NameOf250Bytes",
       .args = {"-saveas", long_name},
       .lines = saved(long_name),
       .check = [src, long_name](const fs::path& d) {
         expect_file(d / long_name, src);
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", long_name}));
       }},
      {.name = "NameOver255BytesIsRefused",
       .setup = with_a,
       .args = {"-saveas", too_long},
       .lines = refused(too_long),
       .check = untouched},
      {.name = "ReadIntoANameOver255BytesIsRefused",
       .setup = with_a,
       .args = {"-write", "a.txt", "-read", "a.txt", too_long},
       .lines = "C : write\no : file \xC2\xAB" "a.txt\xC2\xBB saved as \xC2\xAB" "A.TXT\xC2\xBB\n"
                "C : read\nE : cannot open file " + too_long + " !\n",
       .check = untouched},
      // In place, the copy's hidden name is cut to fit as well.
      {.name = "NameOf250BytesInPlace",
       .setup = [long_name](const fs::path& d) {
         put(d / long_name, "old");
         // The second hard link gives the file two names. The check below expects both names to
         // show the new bytes, so the file must be written over rather than replaced by a new one.
         fs::create_hard_link(d / long_name, d / "other.img");
       },
       .args = {"-saveas", long_name},
       .lines = saved(long_name),
       .check = [src, long_name](const fs::path& d) {
         expect_file(d / long_name, src);
         expect_file(d / "other.img", src);
         // Only the two names of the one file remain, so no hidden copy under a cut-down name is
         // left behind.
         EXPECT_EQ(entries(d), (std::set<std::string>{"other.img", "src.img", long_name}));
       }},
      {.name = "FileSizeLimitKeepsTheOldFile",
       .setup = [old](const fs::path& d) { put(d / "t.img", old); },
       .args = {"-saveas", "t.img", "-saveas", "t.tap"},
       .fsize_limit = 100000,
       .lines = "C : saveas\nE : cannot write file t.img (File too large)\n"
                "C : saveas\nTAP file \xC2\xABt.tap\xC2\xBB created.\n",
       .check = [old](const fs::path& d) {
         // 100000 bytes is under the image's size, so t.img keeps its old bytes. The error does
         // not stop the next command: the smaller t.tap save still succeeds.
         expect_file(d / "t.img", old);
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img", "t.tap"}));
       }},
      {.name = "FileSizeLimitInPlaceKeepsTheOldFile",
       .setup = [old](const fs::path& d) {
         put(d / "t.img", old);
         fs::create_hard_link(d / "t.img", d / "other.img");
       },
       .args = {"-saveas", "t.img"},
       .fsize_limit = 100000,
       .lines = "C : saveas\nE : cannot write file t.img (File too large)\n",
       .check = [old](const fs::path& d) {
         // Neither name changes, because the refusal comes before anything is written through the
         // shared file.
         expect_file(d / "t.img", old);
         expect_file(d / "other.img", old);
       }},
      // Refused before anything is touched: not even the file's time changes.
      {.name = "FileSizeLimitInPlaceLeavesTheTime",
       .setup = [old](const fs::path& d) {
         put(d / "t.img", old);
         fs::create_hard_link(d / "t.img", d / "other.img");
         // Sets the modification time to 24*365*30 = 262800 hours after the file clock's epoch.
         // The exact comparison after the save then shows whether the file was touched at all.
         fs::last_write_time(d / "t.img", fs::file_time_type(std::chrono::hours(24 * 365 * 30)));
       },
       .args = {"-saveas", "t.img"},
       .fsize_limit = 100000,
       .lines = "C : saveas\nE : cannot write file t.img (File too large)\n",
       .check = [old](const fs::path& d) {
         expect_file(d / "t.img", old);
         EXPECT_EQ(fs::last_write_time(d / "t.img"), fs::file_time_type(std::chrono::hours(24 * 365 * 30)));
       }},
      {.name = "SizeLimitEqualToTheFile",
       .args = {"-saveas", "t.img"},
       .fsize_limit = 163840,
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) { expect_file(d / "t.img", src); }},
      {.name = "SizeLimitEqualToTheFileInPlace",
       .setup = [old](const fs::path& d) {
         put(d / "t.img", old);
         fs::create_hard_link(d / "t.img", d / "other.img");
       },
       .args = {"-saveas", "t.img"},
       .fsize_limit = 163840,
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) {
         // With the limit at 163840 bytes, which the case's name ties to the file's size, the
         // in-place write succeeds and both names see the new image.
         expect_file(d / "t.img", src);
         expect_file(d / "other.img", src);
       }},
      {.name = "InPlaceOverAHugeFileIsRefused",
       .setup = [](const fs::path& d) {
         // Four bytes "huge" are written, then truncate extends the file with zero bytes to (64 <<
         // 20) + 1 = 67108865 bytes, one byte over 64 MiB.
         put(d / "t.img", "huge");
         ::truncate((d / "t.img").c_str(), (off_t{64} << 20) + 1);
         // With a second name the file would be written over in place, and the expected output
         // shows this is refused at this size.
         fs::create_hard_link(d / "t.img", d / "other.img");
       },
       .args = {"-saveas", "t.img"},
       .lines = "C : saveas\nE : cannot write file t.img (File too large)\n",
       .check = [](const fs::path& d) {
         // Unchanged size, unchanged first four bytes and an unchanged listing together show that
         // no write happened.
         EXPECT_EQ(fs::file_size(d / "t.img"), (std::uintmax_t{64} << 20) + 1);
         std::ifstream f(d / "t.img", std::ios::binary);
         char head[4] = {};
         f.read(head, 4);
         EXPECT_EQ(std::string(head, 4), "huge");
         EXPECT_EQ(entries(d), (std::set<std::string>{"other.img", "src.img", "t.img"}));
       }},
      // The largest file still written over in place.
      {.name = "InPlaceOverAFileOfExactly64MiB",
       .setup = [](const fs::path& d) {
         // 64 << 20 = 67108864 bytes, exactly 64 MiB, is one byte less than the refused case and
         // is still written over.
         put(d / "t.img", "huge");
         ::truncate((d / "t.img").c_str(), off_t{64} << 20);
         fs::create_hard_link(d / "t.img", d / "other.img");
       },
       .args = {"-saveas", "t.img"},
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) {
         // Both names show the source image, so the 64 MiB file was overwritten through the inode
         // the two names share.
         expect_file(d / "t.img", src);
         expect_file(d / "other.img", src);
         EXPECT_EQ(entries(d), (std::set<std::string>{"other.img", "src.img", "t.img"}));
       }},
  };
}

// Generates one test per row of limit_cases() in the HostFiles suite, with row_name() supplying
// each test's name.
INSTANTIATE_TEST_SUITE_P(Cases, HostFiles, ::testing::ValuesIn(limit_cases()), row_name());

}  // namespace
