// "-write", "-import", "-delete", "-mkdir", "-move": changes to the disk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "commands/command_delete.h"
#include "commands/command_import.h"
#include "commands/command_list.h"
#include "commands/command_mkdir.h"
#include "commands/command_move.h"
#include "commands/command_read.h"
#include "commands/command_write.h"
#include "containers/command_side.h"
#include "support/capture.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/param_name.h"
#include "support/tap_fixture.h"
#include "support/texts.h"

namespace fs = std::filesystem;

namespace {

// The file as "-read" gets it back, or the line "-read" printed.
std::string read_back(const std::string& tosname) {
  // Runs -read into a fixed temporary name. When the printed line is not the success line, that
  // line is returned instead of the data, so a failed read shows up as text in the test that
  // compares.
  command_read r;
  std::string out = run_command(r, {tosname, "read-back.tmp"});
  // The success line names the file without its folder prefix. For '1:data.bin', find gives 1 and
  // the name starts at 2. With no colon, find gives npos, and npos + 1 wraps to 0, which keeps the
  // whole name.
  if (out != "o : File " + tosname.substr(tosname.find(':') + 1) + " saved as read-back.tmp\n") return out;
  std::string data = read_host("read-back.tmp");
  // Removed so that the next read_back and any count of host files do not see it.
  fs::remove("read-back.tmp");
  return data;
}


// Sparse host sizes at the 32-bit edges: 2^31, 2^32, and 2^32 + 100. Cut to 32 bits, the last
// would be only 100 bytes.
const std::vector<std::pair<std::string, std::uintmax_t>> big_host_files = {
    {"h2", 2147483648u}, {"h4", 4294967296u}, {"h4p", 4294967396u}};

// One row of WriteCases. params go to -write, and out is the exact printed text. stored is the
// disk name to read back, or '' when the disk must hold no file afterwards.
struct write_case {
  std::string name;
  std::list<std::string> params;
  std::string out;
  std::string stored;  // name to read back, "" for nothing stored
  friend void PrintTo(const write_case& r, std::ostream* os) { *os << r.name; }
};

class WriteCases : public ::testing::TestWithParam<write_case> {};

// Root: folders PONG (1) and TWO (2); folder PONG (3) inside TWO.
TEST_P(WriteCases, PrintTheirLineAndStoreAtMostOneFile) {
  const write_case& c = GetParam();
  scoped_temp_cwd cwd;
  // A 'tos620' disk whose three folders let a stored name clash with a folder in the root or in
  // folder 2.
  fixture_disk d("tos620", "WORK");
  d.set_record(1, folder_record(0, "PONG", 1));
  d.set_record(2, folder_record(0, "TWO", 2));
  d.set_record(3, folder_record(2, "PONG", 3));
  load_into_image(d);
  write_host("data.bin", filler(1000, 'd'));
  write_host("readme.txt", "hello");
  write_host("empty", "");
  // 634880 bytes, 155 units of 4096, is accepted. One byte more needs a 156th unit and is refused.
  write_host("exact", std::string(634880, 'e'));
  write_host("toobig", std::string(634881, 't'));
  fs::create_directories("games");
  // A folder named 'C:' inside the working folder, so a host path can carry a colon before its
  // first slash.
  fs::create_directories("C:/games");
  write_host("games/pong.bin", "pong");
  write_host("C:/games/pong.bin", "cpong");
  // Sparse: sizes past 2 and 4 GiB that take no space.
  for (const auto& [name, size] : big_host_files) {
    write_host(name, "");
    fs::resize_file(name, size);
  }
  command_write w;
  EXPECT_EQ(run_command(w, c.params), c.out);
  if (!c.stored.empty()) {
    // The data read back must equal the host file named by the first parameter, whatever disk name
    // it took.
    EXPECT_EQ(read_back(c.stored), read_host(c.params.front()));
  }
  // Counts records whose parent is below 0x80 and whose part is 0. Free records, all 0xE5, fail
  // this test. The three folder records must fail it too, since a refused row expects a count of
  // 0. Record 0 is skipped.
  int file_records = 0;
  for (int i = 1; i < tos_image::entries; ++i) {
    const tos_dir& e = command::image.get_dir(i);
    file_records += e.parent < 0x80 && e.part == 0;
  }
  EXPECT_EQ(file_records, c.stored.empty() ? 0 : 1);
}

// Disk names are upper-cased and, in these rows, shown at most 8 characters long: README.TXT as
// README.T and folder 1's DATA.BIN as 1=DATA.B. Sizes past 32 bits are told in full. An empty host
// file and a host folder are both said not to exist, unlike a missing one. A backslash path has no
// slash, so 'C' is taken as a folder prefix. A name equal to a folder's is refused even with
// another extension.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteCases,
    ::testing::Values(
        write_case{"plain_name", {"data.bin"}, "o : file " + laquo + "data.bin" + raquo + " saved as " + laquo + "DATA.BIN" + raquo + "\n", "data.bin"},
        write_case{"name_cut_to_8_3", {"readme.txt"}, "o : file " + laquo + "readme.txt" + raquo + " saved as " + laquo + "README.T" + raquo + "\n", "readme.txt"},
        write_case{"into_folder_1", {"data.bin", "1:data.bin"}, "o : file " + laquo + "data.bin" + raquo + " saved as " + laquo + "1=DATA.B" + raquo + "\n", "1:data.bin"},
        write_case{"host_path_into_folder_1", {"games/pong.bin", "1:pong.bin"}, "o : file " + laquo + "games/pong.bin" + raquo + " saved as " + laquo + "1=PONG.B" + raquo + "\n", "1:pong.bin"},
        write_case{"exactly_the_disk", {"exact"}, "o : file " + laquo + "exact" + raquo + " saved as " + laquo + "EXACT" + raquo + "\n", "exact"},
        write_case{"one_byte_over_the_disk", {"toobig"}, "E : file too big ( " + laquo + "toobig" + raquo + " is 634881 bytes long.)\n", ""},
        write_case{"2_gib", {"h2"}, "E : file too big ( " + laquo + "h2" + raquo + " is 2147483648 bytes long.)\n", ""},
        write_case{"4_gib", {"h4"}, "E : file too big ( " + laquo + "h4" + raquo + " is 4294967296 bytes long.)\n", ""},
        write_case{"4_gib_and_100", {"h4p"}, "E : file too big ( " + laquo + "h4p" + raquo + " is 4294967396 bytes long.)\n", ""},
        write_case{"empty_host_file", {"empty"}, "E : file " + laquo + "empty" + raquo + " doesn't exist.\n", ""},
        write_case{"host_folder", {"games"}, "E : file " + laquo + "games" + raquo + " doesn't exist.\n", ""},
        write_case{"missing_host_file", {"missing"}, "E : cannot open file missing\n", ""},
        write_case{"folder_key_refused", {"data.bin", "x.dir"}, "E : cannot write a file under a folder name " + laquo + "x.dir" + raquo + ".\n", ""},
        write_case{"folder_16_refused", {"data.bin", "16:x"}, "E : invalid folder number in " + laquo + "16:x" + raquo + " (0 to 15).\n", ""},
        write_case{"backslash_path_is_a_bad_prefix", {"C:\\games\\pong.bin"}, "E : invalid folder number in " + laquo + "C:\\games\\pong.bin" + raquo + " (0 to 15).\n", ""},
        write_case{"name_of_a_root_folder", {"games/pong.bin"}, "E : Directory and file cannot share the name.\n", ""},
        write_case{"name_of_a_folder_in_folder_2", {"C:/games/pong.bin", "2:pong.bas"}, "E : Directory and file cannot share the name.\n", ""},
        write_case{"too_many_parameters", {"a", "b", "c"}, "E : this command requires 1 to 2 parameter(s). Got 3. Skipped.\n", ""}),
    row_name());

TEST(Write, NameIsThePathAfterTheLastSlashAndTheUnitTailIsZero) {
  scoped_temp_cwd cwd;
  // A fresh disk with no records, so the write takes record 1 and unit 4.
  load_into_image(fixture_disk("tos140", "WORK"));
  fs::create_directories("C:/games");
  write_host("C:/games/pong.bin", filler(1000, 'c'));
  command_write w;
  // Only 'pong.bin' after the last slash becomes the disk name; the 'C:' before it is not taken as
  // a folder prefix.
  EXPECT_EQ(run_command(w, {"C:/games/pong.bin"}), "o : file " + laquo + "C:/games/pong.bin" + raquo + " saved as " + laquo + "PONG.BIN" + raquo + "\n");
  EXPECT_EQ(read_back("pong.bin"), filler(1000, 'c'));
  const tos_dir& e = command::image.get_dir(1);
  EXPECT_EQ(e.parent, 0);
  // ASSERT stops the test if unit 4 is not the first unit, since the raw read below would then
  // look at the wrong bytes.
  ASSERT_EQ(e.blocks[0], 4);
  // A 0 after the first unit ends the list: 1000 bytes need just one unit.
  EXPECT_EQ(e.blocks[1], 0);
  const unsigned char* u = command::image.tos_au(4);
  // The 24 bytes after the data, up to 1024, must be zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(u), 1024), filler(1000, 'c') + std::string(24, '\0'));
}

TEST(Write, NoDiskIsFull) {
  scoped_temp_cwd cwd;
  // With no image loaded, a write finds no room and reports the disk as full.
  command::reset_run_state();
  write_host("a", "x");
  command_write w;
  EXPECT_EQ(run_command(w, {"a"}), "E : disk full.\n");
}

TEST(Write, ReplacementOnlyWhenTheNewDataFit) {
  scoped_temp_cwd cwd;
  load_into_image(fixture_disk("tos140", "WORK"));  // 140 units of 1024 bytes
  command_write w;
  write_host("a.bin", filler(100000, 'a'));  // 98 units
  write_host("b.bin", filler(40000, 'b'));   // 40 units, 2 left
  EXPECT_EQ(run_command(w, {"a.bin"}), "o : file " + laquo + "a.bin" + raquo + " saved as " + laquo + "A.BIN" + raquo + "\n");
  EXPECT_EQ(run_command(w, {"b.bin"}), "o : file " + laquo + "b.bin" + raquo + " saved as " + laquo + "B.BIN" + raquo + "\n");
  // Taken after both writes. The refused replacement below must leave the catalogue byte for byte
  // as it was, with the old a.bin still readable.
  const std::string catalogue = catalogue_bytes();

  write_host("a.bin", filler(102401, 'n'));  // 101 units: one more than free plus old
  EXPECT_EQ(run_command(w, {"a.bin"}), "E : disk full.\n");
  EXPECT_EQ(catalogue_bytes(), catalogue);
  EXPECT_EQ(read_back("a.bin"), filler(100000, 'a'));

  write_host("a.bin", filler(102400, 'm'));  // 100 units: fits with the old ones freed
  // The old file's deletion is reported before the new file's line.
  EXPECT_EQ(run_command(w, {"a.bin"}), "o : old file a.bin was deleted.\no : file " + laquo + "a.bin" + raquo + " saved as " + laquo +
                                   "A.BIN" + raquo + "\n");
  EXPECT_EQ(read_back("a.bin"), filler(102400, 'm'));
  // b.bin keeps its data: freeing a.bin's units must not touch b.bin's.
  EXPECT_EQ(read_back("b.bin"), filler(40000, 'b'));
}

// The file to replace stands in the second half of the catalogue: when the
// new data do not fit, every record comes back, that one too.
TEST(Write, FailedReplacementKeepsARecordFarDown) {
  scoped_temp_cwd cwd;
  fixture_disk d("tos140", "WORK");
  // Records 1 to 69 hold empty files, which pushes A.BIN to record 70 and up.
  for (int i = 1; i < 70; ++i) d.set_record(i, file_record(0, "E" + std::to_string(i), "", 0, {}));
  const std::string data = filler(100000, 'a');  // 98 units
  std::vector<int> units;
  // A.BIN's 98 units are units 4 to 101, each given its 1024-byte slice of the data.
  for (int u = 0; u < 98; ++u) {
    units.push_back(4 + u);
    d.put_unit(4 + u, data.substr(static_cast<std::size_t>(u) * 1024, 1024));
  }
  // Sixteen units per record: 98 units make seven parts, records 70 to 76, and the last part lists
  // 2 units.
  for (std::size_t part = 0; part * 16 < units.size(); ++part) {
    const std::vector<int> extent(units.begin() + static_cast<long>(part * 16),
                                  units.begin() + static_cast<long>(std::min(units.size(), part * 16 + 16)));
    // Each part gives the bytes left, capped at 16 × 1024 = 16384. Part 6 gets 100000 − 6 × 16384
    // = 1696.
    const long rest = 100000 - static_cast<long>(part) * 16384;
    d.set_record(70 + static_cast<int>(part),
                 file_record(0, "A", "BIN", std::min(rest, 16384L), extent, false, false, static_cast<int>(part)));
  }
  load_into_image(d);
  const std::string catalogue = catalogue_bytes();
  // 200000 bytes need 196 units, more than the disk holds even with A.BIN's 98 units freed. The
  // write must fail and all seven records must come back unchanged.
  write_host("a.bin", filler(200000, 'n'));
  command_write w;
  EXPECT_EQ(run_command(w, {"a.bin"}), "E : disk full.\n");
  EXPECT_EQ(catalogue_bytes(), catalogue);
  EXPECT_EQ(read_back("a.bin"), data);
}

}  // namespace

namespace {

// Printed once by each writer that meets a side without a volume header.
const std::string no_catalogue =
    "E : this side has no catalogue, so nothing is written to it; give it one with -rename NAME.\n";

// A blank disk formatted by another tool: entry 0 is free like every other,
// or holds something that is no volume header, so the catalogue reader shows
// nothing there. Every writer refuses, with one line each (a tape of several
// files too), until -rename gives the side its volume header; the disk saved
// before that is the disk as it came, byte for byte. Record 1 holds a file
// that such a side got before: replacing it is refused too.
TEST(NoCatalogue, WritersRefuseUntilRenameGivesTheSideOne) {
  // Entry 0 is tried free (32 bytes of 0xE5) and holding a file record whose parent byte is 0. The
  // trace tells the two runs apart.
  for (const std::string& head : {std::string(32, '\xE5'), file_record(0, "JUNK", "", 0, {})}) {
    SCOPED_TRACE("parent byte of entry 0: " + std::to_string(static_cast<unsigned char>(head[0])));
    fixture_disk blank("tos140");
    blank.set_record(0, head);
    blank.set_record(1, file_record(0, "PONG", "BIN", 3, {4}));
    blank.put_unit(4, "old");
    // named is what the side must hold at the end: the volume header, PONG.BIN rewritten at 4
    // bytes in unit 4 with a zero tail, and folder G with ID 1.
    fixture_disk named = blank;
    named.set_record(0, volume_header("WORK"));
    named.set_record(1, file_record(0, "PONG", "BIN", 4, {4}));
    named.set_record(2, folder_record(0, "G", 1));
    named.put_unit(4, "pong" + std::string(1020, '\0'));
    // t.tap holds two tape headers, the second followed by two data blocks, so one -open meets a
    // tape of several files.
    const files_t in = {{"blank.dsk", dsk_file(blank)},
                        {"pong.bin", "pong"},
                        {"in/a.bin", "aaa"},
                        {"t.tap", tap::header(3, "tape", 1, 0x8000, 0) + tap::data("t") +
                                      tap::header(3, "more", 1, 0x8000, 0) + tap::data("m") + tap::data("n")}};
    // The writers run before -rename, where each must print one refusal (-mkdir too, with two
    // names), and after it, where -write replaces PONG.BIN and -mkdir makes G.
    run_result r = run_kelpix({"-open", "blank.dsk", "-write", "pong.bin", "-write", "pong.bin", "new.bin", "-mkdir", "g",
                               "h", "-import", "in", "-open", "t.tap", "-list", "-saveas", "before.img", "-rename",
                               "work", "-write", "pong.bin", "-mkdir", "g", "-list", "-saveas", "after.img", "-open",
                               "before.img", "-open", "after.img", "-read", "pong.bin", "back.bin"},
                              in);
    // Before -rename the list shows only its head. Reopening before.img is refused as an unknown
    // file type, while after.img opens and gives back 'pong'.
    EXPECT_EQ(r.out, "C : open\no : Opened file blank.dsk\n"
                     "C : write\n" + no_catalogue + "C : write\n" + no_catalogue + "C : mkdir\n" + no_catalogue +
                     "C : import\n" + no_catalogue + "C : open\n" + no_catalogue +
                     "C : list\n" + list_head + "\n"
                     "C : saveas\no : current image saved as before.img\n"
                     "C : rename\no : name changed to <work>\n"
                     "C : write\no : old file pong.bin was deleted.\no : file " + laquo + "pong.bin" + raquo +
                     " saved as " + laquo + "PONG.BIN" + raquo + "\n"
                     "C : mkdir\nO : directory " + laquo + " g " + raquo + " created\n"
                     "C : list\n" + list_head + "WORK    \n"
                     "\xE2\x94\x94" "1:G       \t---------------------------------------------- \t \t \n"
                     "\xE2\x94\x94" "pong.bin            4\t binary\t       \t      4\t       \t  \t \t \n"
                     "C : saveas\no : current image saved as after.img\n"
                     "C : open\nE : unknown file type : before.img\n"
                     "C : open\no : Opened file after.img\n"
                     "C : read\no : File pong.bin saved as back.bin\n\n");
    // before.img must equal the blank disk as it came, and after.img the named one, byte for byte.
    expect_files(r, in, {{"before.img", blank.img()}, {"after.img", named.img()}, {"back.bin", "pong"}});
  }
}

TEST(Import, WritesEveryEntryOfTheFolderThenTheSummary) {
  scoped_temp_cwd cwd;
  load_into_image(fixture_disk("tos140", "WORK"));
  // The folder 'in' holds a 3-byte file, an empty file and a subfolder.
  fs::create_directories("in/sub");
  write_host("in/a.bin", "aaa");
  write_host("in/empty", "");
  command_import im;
  std::string out = run_command(im, {"in"});
  // The order of the entry lines is not fixed, so they are compared as a multiset; only the
  // summary must come last.
  std::istringstream lines(out);
  std::multiset<std::string> got;
  std::string line, last;
  while (std::getline(lines, line)) {
    got.insert(line);
    last = line;
  }
  EXPECT_EQ(last, "O : all files from " + laquo + "in" + raquo + " were imported.");
  // The subfolder and the empty file are each reported as not existing, and only a.bin is stored.
  EXPECT_EQ(got, (std::multiset<std::string>{"o : file " + laquo + "in/a.bin" + raquo + " saved as " + laquo + "A.BIN" + raquo,
                                             "E : file " + laquo + "in/sub" + raquo + " doesn't exist.",
                                             "E : file " + laquo + "in/empty" + raquo + " doesn't exist.", last}));
  EXPECT_EQ(read_back("a.bin"), "aaa");
  // -import takes exactly one parameter.
  EXPECT_EQ(run_command(im, {"a", "b"}), "E : this command requires 1 parameter(s). Got 2. Skipped.\n");
}

// Host files of 2 GiB and more (sparse) in whole runs: -import tells their
// whole size, and -open takes none for an image by a size that wraps.
TEST(Import, HostFilesOf2GibAndMoreAreTooBig) {
  temp_dir d;
  std::vector<std::string> args = {"-new", "tos140"};
  std::string want = "C : new\no : name changed to <ANEWDISK>\n"
                     "o : created empty image (format: tos140, size: 160kB, name: ANEWDISK)\n";
  for (const auto& [name, size] : big_host_files) {
    // Each sparse file sits in a folder of its own name, so -import of that folder meets it as the
    // only entry.
    fs::resize_file(d.write(name + "/" + name, ""), size);
    args.insert(args.end(), {"-import", name});
    want += "C : import\nE : file too big ( " + laquo + name + "/" + name + raquo + " is " + std::to_string(size) +
            " bytes long.)\nO : all files from " + laquo + name + raquo + " were imported.\n";
  }
  // 4 GiB more than the sizes of a tos140 IMG and DSK file.
  for (const auto& [name, size] : {std::pair{"big.img", 4294967296u + 163840}, std::pair{"big.dsk", 4294967296u + 174336}}) {
    fs::resize_file(d.write(name, ""), size);
    args.insert(args.end(), {"-open", name});
    want += std::string("C : open\nE : unknown file type : ") + name + "\n";
  }
  // The whole run is one process started in the temporary folder. Errors from single commands
  // leave the exit code at 0.
  const process_result r = run_kelpix_in(d.path, args);
  EXPECT_EQ(r.out, want + "\n");
  EXPECT_EQ(r.code, 0);
}

TEST(Import, FolderThatCannotBeListedIsReportedOnBothStreams) {
  scoped_temp_cwd cwd;
  load_into_image(fixture_disk("tos140", "WORK"));
  command_import im;
  // Collects what is written to stderr while the missing folder is opened.
  testing::internal::CaptureStderr();
  std::string out = run_command(im, {"nope"});
  // The failure appears on both streams: the strerror text for ENOENT on stderr, and the E line on
  // stdout.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(std::strerror(ENOENT)) + "\n");
  EXPECT_EQ(out, "E : Cannot open folder " + laquo + "nope" + raquo + ".\n");
}

// A command key, its parameters and its exact output, for the step-by-step test below.
struct step {
  std::string key;
  std::list<std::string> params;
  std::string out;
};

// One disk edited step by step; each step sees what the previous ones left.
TEST(FolderCommands, EachStepSeesWhatTheStepsBeforeLeft) {
  // X (ID 1) in the root holds F1 and folder Y (ID 2). Y holds F2 and GAME.BAS. The root holds B
  // and HELLO.BAS, whose data is in unit 8.
  fixture_disk d("tos140", "WORK");
  d.set_record(1, folder_record(0, "X", 1));
  d.set_record(2, folder_record(1, "Y", 2));
  d.set_record(3, file_record(1, "F1", "", 10, {4}));
  d.set_record(4, file_record(2, "F2", "", 10, {5}));
  d.set_record(5, file_record(0, "B", "", 10, {6}));
  d.set_record(6, file_record(2, "GAME", "BAS", 10, {7}));
  d.set_record(7, file_record(0, "HELLO", "BAS", 10, {8}));
  d.put_unit(8, "0123456789");
  load_into_image(d);
  std::map<std::string, std::unique_ptr<command>> cmds;
  cmds["delete"] = std::make_unique<command_delete>();
  cmds["mkdir"] = std::make_unique<command_mkdir>();
  cmds["move"] = std::make_unique<command_move>();
  // One name past each limit: -delete takes up to 127 names, -mkdir up to 128.
  const std::list<std::string> names128(128, "n"), names129(129, "n");
  // -delete handles each name on its own, so a bad name does not stop the rest. Deleting X frees
  // ID 1, so 'a' gets ID 1 and '1:b' goes inside it with ID 2. '3:sub' fails because no folder has
  // ID 3 until 'c' takes it in the same step. 'x.dir' is looked up as parent 128. hello.bas is
  // first renamed in the root, then moved into the new folder 1.
  const std::vector<step> steps = {
      {"move", {"hello.bas", "b"}, "E : file already exists.\n"},
      {"delete", {"a", "b", "c"},
       "E : \xC2\xAB a \xC2\xBB not found (wrong name? wrong folder?)\n"
       "O : \xC2\xAB b \xC2\xBB was deleted\n"
       "E : \xC2\xAB c \xC2\xBB not found (wrong name? wrong folder?)\n"},
      {"delete", {"2:game.bas"}, "O : \xC2\xAB 2:game.bas \xC2\xBB was deleted\n"},
      {"delete", {"16:x", "y"},
       "E : invalid folder number in \xC2\xAB" "16:x\xC2\xBB (0 to 15).\n"
       "E : \xC2\xAB y \xC2\xBB not found (wrong name? wrong folder?)\n"},
      {"delete", {"z.dir"}, "E : \xC2\xAB z.dir \xC2\xBB not found (wrong name? wrong folder?)\n"},
      {"delete", {"x.dir"}, "O : \xC2\xAB x.dir \xC2\xBB was deleted\n"},
      {"delete", names128, "E : this command requires 1 to 127 parameter(s). Got 128. Skipped.\n"},
      {"mkdir", {"a", "1:b"}, "O : directory \xC2\xAB a \xC2\xBB created\nO : directory \xC2\xAB 1:b \xC2\xBB created\n"},
      {"mkdir", {"a"}, "E : Directory already exists.\n"},
      {"mkdir", {"x.dir"}, "E : Cannot find parent folder ( id = 128 ).\n"},
      {"mkdir", {"3:sub", "q:sub", "c"},
       "E : Cannot find parent folder ( id = 3 ).\n"
       "E : invalid folder number in \xC2\xAB" "q:sub\xC2\xBB (0 to 15).\n"
       "O : directory \xC2\xAB c \xC2\xBB created\n"},
      {"mkdir", names129, "E : this command requires 1 to 128 parameter(s). Got 129. Skipped.\n"},
      {"move", {"hello.bas", "hi.bas"}, "o : \xC2\xABhello.bas\xC2\xBB moved to \xC2\xABhi.bas\xC2\xBB.\n"},
      {"move", {"hi.bas", "1:hi.bas"}, "o : \xC2\xABhi.bas\xC2\xBB moved to \xC2\xAB" "1:hi.bas\xC2\xBB.\n"},
      {"move", {"1:hi.bas", "9:hi.bas"}, "E : directory ID 9 doesn't exists.\n"},
      {"move", {"nope", "x"}, "E : file doesnt exists.\n"},
      {"move", {"q:x", "y"}, "E : invalid folder number in \xC2\xABq:x\xC2\xBB (0 to 15).\n"},
      {"move", {"1:hi.bas", "q:y"}, "E : invalid folder number in \xC2\xABq:y\xC2\xBB (0 to 15).\n"},
      {"move", {"x"}, "E : this command requires 2 parameter(s). Got 1. Skipped.\n"},
      {"move", {"x", "y", "z"}, "E : this command requires 2 parameter(s). Got 3. Skipped.\n"},
  };
  // Streams the key and the first parameter, so a failure names its step.
  for (const step& s : steps) EXPECT_EQ(run_command(*cmds[s.key], s.params), s.out) << s.key << " " << s.params.front();

  // The old folder X took its files and subfolder with it: the new folder 1
  // holds only what was moved into it.
  command_list l;
  // The tail of every folder row in the listing.
  const std::string dash = "\t---------------------------------------------- \t \t \n";
  // The root WORK holds A (1), which holds hi.bas and B (2), and C (3); F1, F2 and Y went away
  // with X.
  EXPECT_EQ(run_command(l, {}), list_head + "WORK    \n\xE2\x94\x94" "1:A       " + dash +
                            "\xE2\x94\x82 \xE2\x94\x94" "hi.bas           10\t binary\t       \t     10\t       \t  \t \t \n"
                            "\xE2\x94\x82 \xE2\x94\x94" "2:B       " + dash + "\xE2\x94\x94" "3:C       " + dash);
}

}  // namespace

namespace {

// On side 1 of a double-sided disk the folder commands change side 1 only,
// although side 0 holds the same names.
class SideOne : public ::testing::TestWithParam<std::string> {};

TEST_P(SideOne, FolderCommandsLeaveSideZeroAsItWas) {
  fixture_disk d(GetParam(), "WORK");
  // The same four records on both sides, so a command that hit side 0 by mistake would still find
  // its name.
  for (int s = 0; s < 2; ++s) {
    d.set_record(1, folder_record(0, "X", 1), s);
    d.set_record(2, file_record(1, "F1", "", 10, {4}), s);
    d.set_record(3, file_record(0, "HELLO", "BAS", 10, {5}), s);
    d.set_record(4, file_record(0, "GONE", "", 10, {6}), s);
  }
  load_into_image(d);
  command_side side;
  // ASSERT: without side 1 selected, the checks below would test side 0.
  ASSERT_EQ(run_command(side, {"1"}), "o : side changed to 1\n");
  // Raw bytes of side 0, taken after the switch and before any change.
  const std::string side0 = side_bytes(0);
  command_delete del;
  command_mkdir mkdir;
  command_move move;
  EXPECT_EQ(run_command(del, {"gone", "x.dir"}),
            "O : " + laquo + " gone " + raquo + " was deleted\nO : " + laquo + " x.dir " + raquo + " was deleted\n");
  EXPECT_EQ(run_command(mkdir, {"new"}), "O : directory " + laquo + " new " + raquo + " created\n");
  EXPECT_EQ(run_command(move, {"hello.bas", "1:hi.bas"}), "o : " + laquo + "hello.bas" + raquo + " moved to " + laquo + "1:hi.bas" + raquo + ".\n");
  // EXPECT_TRUE on == reports a mismatch without printing the whole side.
  EXPECT_TRUE(side_bytes(0) == side0);
  // Side 1: X and its file gone, NEW took the first free record and ID 1,
  // HELLO.BAS went into it.
  EXPECT_EQ(record_at(1), folder_record(0, "NEW", 1));
  EXPECT_EQ(record_at(2), std::string(32, '\xE5'));
  EXPECT_EQ(record_at(3), file_record(1, "HI", "BAS", 10, {5}));
  EXPECT_EQ(record_at(4), std::string(32, '\xE5'));
}

// The format names serve as the test names.
INSTANTIATE_TEST_SUITE_P(DoubleSided, SideOne, ::testing::Values("tos140ds", "tos4ds"),
                         [](const auto& info) { return info.param; });

}  // namespace

namespace {

// -move in whole runs where a careless step would lose files: the disk saved
// afterwards is compared byte for byte, and so is every other file of the
// run's folder.

// Root: folder X (ID 1) with pong.cod and folder Y (ID 3) inside it, hidden
// folder G (ID 2), a.bas.
fixture_disk move_disk() {
  fixture_disk d("tos140", "WORK");
  d.set_record(1, folder_record(0, "X", 1));
  d.set_record(2, file_record(0, "A", "BAS", 5, {4}));
  // G is the hidden folder, with ID 2.
  d.set_record(3, folder_record(0, "G", 2, true));
  d.set_record(4, file_record(1, "PONG", "COD", 4, {5}));
  d.set_record(5, folder_record(1, "Y", 3));
  d.put_unit(4, "basic");
  d.put_unit(5, "pong");
  return d;
}

// label names the row; from and to go to -move; line is its one printed line; change edits the
// expected disk.
struct move_case {
  std::string label, from, to, line;
  std::function<void(fixture_disk&)> change;  // nullptr: the disk stays as it was
};
void PrintTo(const move_case& c, std::ostream* os) { *os << c.label; }

class FolderMove : public ::testing::TestWithParam<move_case> {};

TEST_P(FolderMove, RefusesWhatWouldLoseFiles) {
  const move_case& c = GetParam();
  const fixture_disk d = move_disk();
  // The expected disk starts as a copy of the input, so a refused move must leave the saved image
  // equal to the input.
  fixture_disk after = d;
  if (c.change) c.change(after);
  const files_t in = {{"in.img", d.img()}};
  // Opens, moves once and saves, so the saved image shows exactly what -move changed.
  run_result r = run_kelpix({"-open", "in.img", "-move", c.from, c.to, "-saveas", "out.img"}, in);
  EXPECT_EQ(r.out, "C : open\no : Opened file in.img\nC : move\n" + c.line +
                       "\nC : saveas\no : current image saved as out.img\n\n");
  // out.img must match the expected disk byte for byte.
  expect_files(r, in, {{"out.img", after.img()}});
}

// Every folder move is refused, hidden or not. With 'z.dir' as target the line names folder ID
// 128, and a missing 'q.dir' is reported as a missing file. A moved file changes only its name in
// record 2, keeping size 5 and unit 4, and loses BAS when the new name has no extension.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderMove,
    ::testing::Values(
        move_case{"folder_to_file_name", "x.dir", "z", "E : a folder cannot be moved or renamed.", nullptr},
        move_case{"folder_into_folder", "x.dir", "2:z", "E : a folder cannot be moved or renamed.", nullptr},
        move_case{"hidden_folder", "g.dir", "h", "E : a folder cannot be moved or renamed.", nullptr},
        move_case{"folder_to_folder_name", "x.dir", "z.dir", "E : directory ID 128 doesn't exists.", nullptr},
        move_case{"missing_folder", "q.dir", "z", "E : file doesnt exists.", nullptr},
        // A file may take the name of a folder beside it, as a tape import
        // can give it: the readers tell them apart by the extension.
        move_case{"file_beside_folder_may", "a.bas", "x",
                  "o : " + laquo + "a.bas" + raquo + " moved to " + laquo + "x" + raquo + ".",
                  [](fixture_disk& d) { d.set_record(2, file_record(0, "X", "", 5, {4})); }},
        move_case{"file_beside_hidden_folder_may", "a.bas", "g",
                  "o : " + laquo + "a.bas" + raquo + " moved to " + laquo + "g" + raquo + ".",
                  [](fixture_disk& d) { d.set_record(2, file_record(0, "G", "", 5, {4})); }},
        move_case{"file_beside_folder_in_folder_may", "a.bas", "1:y",
                  "o : " + laquo + "a.bas" + raquo + " moved to " + laquo + "1:y" + raquo + ".",
                  [](fixture_disk& d) { d.set_record(2, file_record(1, "Y", "", 5, {4})); }},
        move_case{"file_with_extension_may", "a.bas", "x.bas", "o : " + laquo + "a.bas" + raquo + " moved to " + laquo + "x.bas" + raquo + ".",
                  [](fixture_disk& d) { d.set_record(2, file_record(0, "X", "BAS", 5, {4})); }},
        move_case{"same_name_in_another_folder_may", "a.bas", "y",
                  "o : " + laquo + "a.bas" + raquo + " moved to " + laquo + "y" + raquo + ".",
                  [](fixture_disk& d) { d.set_record(2, file_record(0, "Y", "", 5, {4})); }}),
    [](const auto& info) { return info.param.label; });

// A file moved beside a folder of its name is read and deleted on its own;
// the folder stays.
TEST(Move, AFileBesideAFolderOfItsNameIsReadAndDeletedApart) {
  const fixture_disk d = move_disk();
  fixture_disk after = d;
  // After the run record 2 is free, while folder X in record 1 is kept.
  after.set_record(2, std::string(32, '\xE5'));
  const files_t in = {{"in.img", d.img()}};
  // -read and -delete of 'x' must pick the file, not folder X.
  run_result r =
      run_kelpix({"-open", "in.img", "-move", "a.bas", "x", "-read", "x", "out.bin", "-delete", "x", "-saveas", "out.img"},
                 in);
  EXPECT_EQ(r.out, out_of({"C : open", "o : Opened file in.img", "C : move",
                           "o : " + laquo + "a.bas" + raquo + " moved to " + laquo + "x" + raquo + ".", "C : read",
                           "o : File x saved as out.bin", "C : delete", "O : " + laquo + " x " + raquo + " was deleted",
                           "C : saveas", "o : current image saved as out.img", ""}));
  // out.bin holds 'basic', the moved file's data.
  expect_files(r, in, {{"out.bin", "basic"}, {"out.img", after.img()}});
}

}  // namespace
