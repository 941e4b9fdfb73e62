// The command line: banner, grouping, help, unknown keys, counts, exit codes.
#include <gtest/gtest.h>

#include "program/kelpix.h"
#include "support/capture.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/param_name.h"

namespace {

// The -info lines of the start state, with no disk in memory: empty format and root name, zero
// tracks and zero size.
std::string info_empty() {
  return "o : Image format   : \n"
         "o : Tracks         : 0\n"
         "o : Image size     : 0\n"
         "o : System         : none.\n"
         "o : Root directory : \n"
         "o : 0 folders and 0 files.\n";
}

// The whole help: every command's block in key order, each followed by an
// empty line.
const std::string help =
    "help : \n\n"
    " -delete <tosname[.dir]> [<tosname[.dir]> ...] \n\tDelete file(s) or folder(s) from image.\n"
    "\t(Subfolders included. No questions asked.)\n\n"
    " -dskscan <filename>\n\tShows internal structure of a dsk image.\n\n"
    " -export [<directory>]\n\tExtract all files from image to current or given folder.\n\n"
    " -import <directory>\n\tPut all files from folder into root directory of image.\n"
    "\t(without creating TOS headers! No subfolders!)\n\n"
    " -info\n\tShow short info about image.\n\n"
    " -list\n\tList all files and folders.\n\n"
    " -mkdir <tosname> [<tosname> ...]\n\tCreate new folder(s).\n\n"
    " -move <tosname> <tosname>\n\tRename or move a file.\n\n"
    " -new <tos140 | tos140ds | tos620 | tos4 | tos4ds>\n\tCreate new image.\n\n"
    " -open <filename.[img|dsk|edsk]>\n\tOpen an image.\n\n"
    " -read <tosname> [<filename>]\n\tSave a single tos file to local file.\n\n"
    " -rename <dirname>\n\tChange disk name.\n\n"
    " -save\n\tSave current image back to file.\n\n"
    " -saveas <filename.[img|edsk|dsk|tap]>\n\tSave current image to given file.\n\n"
    " -sexport [<directory>]\n\tStrip headers from all files and save them to current or given folder.\n"
    "\t(disappointing, isn't it? ;)\n\n"
    " -side <0|1>\n\tChange disk side (tos140ds|tos4ds only)\n\n"
    " -sread <tosname> [<filename>]\n\tStrip header from a single tos file and save it to local file.\n\n"
    " -write <filename> [<tosname>]\n\tWtite a single local file to image.\n\n";

// With no arguments the banner goes to stderr and the help to stdout, without the closing empty
// line that other runs print, and the exit code is 1.
TEST(Shell, NoArgumentsPrintsHelpAndExitsOne) {
  run_result r = run_kelpix({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.out, help);
}

// -help alone exits with 0, and its output ends with the empty line a finished run prints.
TEST(Shell, HelpAloneRunsNothingElse) {
  run_result r = run_kelpix({"-help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.out, help + "\n");
}

// -help is taken out before the groups form, so "b" joins the -info group; -info then sees two
// parameters and is skipped.
TEST(Shell, HelpIsDroppedFromGroups) {
  run_result r = run_kelpix({"-info", "a", "-help", "b"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, help + "C : info\nE : this command requires 0 parameter(s). Got 2. Skipped.\n\n");
}

struct unknown_case {
  std::string name;
  std::vector<std::string> args;
  std::string err;
  friend void PrintTo(const unknown_case& r, std::ostream* os) { *os << r.name; }
};

class UnknownKeys : public ::testing::TestWithParam<unknown_case> {};

// An unknown key stops the run before any command: exit code 2 and nothing on stdout, even when a
// known key comes first.
TEST_P(UnknownKeys, ReportedOnStderrAndNothingRuns) {
  run_result r = run_kelpix(GetParam().args);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, banner + GetParam().err);
}

// A word that starts with '-' is always a key, so "-1" and "--info" are reported instead of being
// taken as parameters. Keys are matched case-sensitively.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownKeys,
    ::testing::Values(
        unknown_case{"each_reported_in_order", {"-info", "-foo", "-bar"}, "Unknown command : -foo\nUnknown command : -bar\n"},
        unknown_case{"keys_are_case_sensitive", {"-INFO"}, "Unknown command : -INFO\n"},
        unknown_case{"negative_number_is_a_key", {"-info", "-1"}, "Unknown command : -1\n"},
        unknown_case{"lone_dash", {"-"}, "Unknown command : -\n"},
        unknown_case{"double_dash", {"x", "--info"}, "Unknown command : --info\n"}),
    row_name());

// When -help is present, an unknown key still gives exit code 2, and the help follows the reports
// without the closing empty line.
TEST(Shell, UnknownKeyWithHelpPrintsHelpAfterTheReports) {
  run_result r = run_kelpix({"-nope", "-help"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, banner + "Unknown command : -nope\n");
  EXPECT_EQ(r.out, help);
}

// A parameter before the first key belongs to no group and is dropped without a message; the two
// -info groups then run one after the other.
TEST(Shell, GroupsRunInOrderOnTheSameObject) {
  run_result r = run_kelpix({"stray.dsk", "-info", "-info"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "C : info\n" + info_empty() + "C : info\n" + info_empty() + "\n");
}

// An empty argument still counts as a parameter, so only the first -info is skipped.
TEST(Shell, CountMessageSkipsOnlyThatGroup) {
  run_result r = run_kelpix({"-info", "", "-info"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "C : info\nE : this command requires 0 parameter(s). Got 1. Skipped.\nC : info\n" +
                       info_empty() + "\n");
}

TEST(Shell, ParametersOnlyRunNothing) {
  run_result r = run_kelpix({"a", "b"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "\n");
  EXPECT_EQ(r.err, banner);
}

// One command line run inside this process, as the fuzz targets run them:
// what it printed on standard output.
std::string run_in_process(std::vector<std::string> args) {
  // argv[0] is the program name, and the pointers point into args, which outlives the call. The
  // trailing null ends argv as main expects.
  args.insert(args.begin(), "kelpix");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Standard error is captured only to keep the banner out of the test log; its text is discarded.
  testing::internal::CaptureStderr();
  std::string out = captured([&] { EXPECT_EQ(kelpix_main(static_cast<int>(args.size()), argv.data()), 0); });
  testing::internal::GetCapturedStderr();
  return out;
}

// The first run leaves a double-sided disk on side 1 holding a folder. The second run's -info must
// see none of it, and the shared globals, the system area and both sides' bytes must be back at
// their start values.
TEST(Shell, EachRunInOneProcessStartsFromTheStartValues) {
  scoped_temp_cwd cwd;
  run_in_process({"-new", "tos140ds", "-side", "1", "-mkdir", "a", "-info"});
  // Without this check, the reset checks below could pass on a state that never changed.
  ASSERT_EQ(command::current_format.name, "tos140ds");
  EXPECT_EQ(run_in_process({"-info"}), "C : info\n" + info_empty() + "\n");
  EXPECT_EQ(command::last_name, "");
  EXPECT_EQ(command::current_side, 0);
  EXPECT_EQ(command::image.get_au(), 0);
  EXPECT_EQ(command::image.side, 0);
  EXPECT_EQ(system_area().find_first_not_of('\0'), std::string::npos);
  EXPECT_EQ((side_bytes(0) + side_bytes(1)).find_first_not_of('\0'), std::string::npos);
}

// A disk loaded between two runs survives into the second run; its -info shows the name KEPT
// padded to 8 bytes.
TEST(Shell, RunKeepsADiskItsCallerSetUpAfterTheReset) {
  scoped_temp_cwd cwd;
  run_in_process({"-new", "tos4"});
  load_into_image(fixture_disk("tos140", "KEPT"));  // resets, then sets up
  const std::string out = run_in_process({"-info"});
  EXPECT_NE(out.find("o : Image format   : tos140\n"), std::string::npos) << out;
  EXPECT_NE(out.find("o : Root directory : KEPT    \n"), std::string::npos) << out;
}

}  // namespace
