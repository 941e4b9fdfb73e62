// Tape files: recognition, import into the disk and export from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "containers/command_open.h"
#include "containers/command_saveas.h"
#include "core/command_info.h"
#include "support/capture.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/host_tools.h"
#include "support/tap_fixture.h"
#include "support/texts.h"

namespace fs = std::filesystem;

namespace {

// The lines an -open prints when it makes the disk itself; no command line comes first because
// this text is captured from exec alone.
const std::string new140 =
    "o : name changed to <ANEWDISK>\n"
    "o : created empty image (format: tos140, size: 160kB, name: ANEWDISK)\n";
const std::string new620 =
    "o : name changed to <ANEWDISK>\n"
    "o : created empty image (format: tos620, size: 640kB, name: ANEWDISK)\n";

// Joins the file's allocation units, each giving min(unit size, bytes still missing), and stops
// once the size is reached. For example, units of 1024 and size 2500 give 1024, 1024 and 452
// bytes.
std::string bytes_of(const tos_file& f) {
  std::string out;
  const long au = command::image.get_au();
  for (unsigned char u : f.au) {
    long n = std::min<long>(au, f.size - static_cast<long>(out.size()));
    if (n <= 0) break;
    out.append(reinterpret_cast<const char*>(command::image.tos_au(u)), static_cast<std::size_t>(n));
  }
  return out;
}

// name -> bytes of every file on the current side, in the reader's order.
std::vector<std::pair<std::string, std::string>> disk_files() {
  // Reads the catalogue of the current side and pairs each name with the bytes its units hold.
  catalogue_probe p;
  p.dir_import();
  std::vector<std::pair<std::string, std::string>> out;
  for (const tos_file& f : p.files) out.emplace_back(f.name, bytes_of(f));
  return out;
}

// Imports tape through "-open" into the state as it stands; returns stdout.
std::string import(const temp_dir& d, const std::string& tape, const std::string& name = "t.tap") {
  // Writes the tape into the folder and runs -open on it against whatever state is current, so
  // with no disk in memory the import creates one.
  std::string p = d.write(name, tape);
  command_open o;
  return captured([&] { o.exec(p); });
}

// Calls save_tap directly, so no ending check chooses the writer.
std::string export_tap(const temp_dir& d, const std::string& name = "out.tap") {
  command_saveas s;
  std::string p = (d.path / name).string();
  return captured([&] { s.save_tap(p); });
}

// Stores a file on the current side of the disk in memory.
void put_file(const std::string& typed, const std::string& data) {
  // typed must convert, since the optional is dereferenced without a check; create_file must
  // report 1 for the file to count as stored.
  ASSERT_EQ(command::image.create_file(*command::os_to_internal(typed),
                                       reinterpret_cast<const unsigned char*>(data.data()),
                                       static_cast<long>(data.size())),
            1)
      << typed;
}

// A tape of exactly n bytes whose blocks are all headers with no data, so
// importing it stores nothing and prints nothing.
std::string filler_tape(long n) {
  // Each block takes body + 2 bytes, and body, the length word, is at most 65535. A full header
  // block is 21 bytes, so when 1 to 20 bytes would remain, the block shrinks by 21. For example, n
  // = 65540 gives a block of 65516 bytes and then one of 24.
  std::string t;
  while (n > 0) {
    long body = std::min<long>(65535, n - 2);
    if (n - (body + 2) > 0 && n - (body + 2) < 21) body -= 21;  // leave room for a last header
    t += tap::block(0x00, std::string(static_cast<std::size_t>(body - 2), '\0'));
    n -= body + 2;
  }
  return t;
}

class Tap : public ::testing::Test {
 protected:
  // Every test starts from reset run state and has its own fresh folder.
  void SetUp() override { command::reset_run_state(); }
  temp_dir dir;
};

}  // namespace

// ---------------------------------------------------------------------------
// Recognition

TEST_F(Tap, RecognisedByItsEndingAndABlockChainThatEndsWithTheFile) {
  // A CODE header for "x" followed by a two-byte data block, which is a complete chain.
  const std::string sound = tap::header(3, "x", 2, 0, 0) + tap::data("ab");
  struct row {
    std::string name, content;
    int want;
  } rows[] = {
      {"a.tap", sound, 1},
      {"a.TAP", sound, 1},
      {"a.Tap", sound, 1},
      {"atap", sound, 1},
      {"a.tape", sound, 0},
      {"a.ta", sound, 0},
      {"t", sound, 0},
      {"tp", "", 0},
      {"e.tap", "", 1},
      {"z.tap", std::string(4, '\0'), 1},              // two empty blocks
      {"long.tap", sound + tap::le16(5) + "ab", 0},     // chain runs past the end
      {"odd.tap", sound + std::string(1, '\0'), 0},    // a single byte for the next length word
      {"missing.tap", "", -1},
  };
  command_open o;
  for (const row& r : rows) {
    std::string p = (dir.path / r.name).string();
    if (r.want >= 0) dir.write(r.name, r.content);
    EXPECT_EQ(o.is_tap(p), r.want < 0 ? 0 : r.want) << r.name;
  }
  // A folder has size 0 by its status, but it is no tape.
  fs::create_directory(dir.path / "folder.tap");
  // The folder's size of 0 would match the empty-tape row, so is_tap must look at more than the
  // size.
  EXPECT_EQ(o.is_tap((dir.path / "folder.tap").string()), 0);
}

TEST_F(Tap, EveryCutOfATapeIsSafe) {
  // open_tap called directly on each prefix of a tape: a cut inside a block
  // ends the import with one line, and nothing is read outside the block
  // (the sanitizer build checks that).
  const std::string tape = tap::header(0, "p", 4, 1, 4) + tap::data("prog") + tap::data("raw") +
                           tap::header(3, "c", 2, 0, 0) + tap::data("cd") + tap::block(0x00, "\x03") +
                           tap::raw_block("");
  // The line open_tap prints when a block's length word runs past the end of the file.
  const std::string cut = "E : block too long. I'm impressed...\n";
  std::vector<std::size_t> ends;  // block boundaries
  // Block boundaries come from each little-endian length word: a block spans 2 + length bytes, so
  // the first header block, length 0x13, ends at 21.
  for (std::size_t at = 0; at < tape.size();)
    ends.push_back(at += 2 + static_cast<unsigned char>(tape[at]) + 256u * static_cast<unsigned char>(tape[at + 1]));
  // Every prefix from 1 byte to the whole tape is imported into a fresh tos140 disk. At a boundary
  // no cut line appears; anywhere else, the cut line is the last thing printed.
  for (std::size_t n = 1; n <= tape.size(); ++n) {
    load_into_image("tos140");
    std::string p = dir.write("cut.tap", tape.substr(0, n));
    command_open o;
    std::string out = captured([&] { o.open_tap(p); });
    const bool boundary = std::find(ends.begin(), ends.end(), n) != ends.end();
    const std::size_t at = out.find(cut);
    if (boundary) {
      EXPECT_EQ(at, std::string::npos) << n << "\n" << out;
    } else {
      EXPECT_EQ(at, out.size() - cut.size()) << n << "\n" << out;
    }
  }
  // After the whole tape, three files remain: the program, the headerless block and the CODE file.
  // The last header, holding only its type byte, is followed by an empty block and stores nothing.
  EXPECT_EQ(disk_files().size(), 3u);
}

TEST_F(Tap, UnrecognisedFileIsUnknownType) {
  // x.tape fails the name check, and y.tap has one byte after its chain, so both are unknown
  // types.
  run_result r = run_kelpix({"-open", "x.tape", "-open", "y.tap"},
                            {{"x.tape", tap::data("ab")}, {"y.tap", tap::data("ab") + "z"}});
  EXPECT_EQ(r.out, "C : open\nE : unknown file type : x.tape\nC : open\nE : unknown file type : y.tap\n\n");
}

// ---------------------------------------------------------------------------
// Import: the worked bytes

TEST_F(Tap, ImportGivesProgramCodeAndHeaderlessBlocksTheirTosHeaders) {
  const std::string prog = tap::pattern(100, 1), screen = tap::pattern(6912, 2), raw = tap::pattern(1024, 3);
  const std::string hello_header = tap::header(0, "hello", 100, 10, 100);
  ASSERT_EQ(hello_header, std::string("\x13\x00\x00\x00hello     \x64\x00\x0a\x00\x64\x00\x48", 21));
  const std::string tape = hello_header + tap::data(prog) + tap::header(3, "screen", 6912, 16384, 0) +
                           tap::data(screen) + tap::data(raw);
  // The length word counts the flag and checksum as well: 1024 bytes of payload give 1026.
  ASSERT_EQ(tap::data(raw).substr(0, 2), tap::le16(1026));
  std::string out = import(dir, tape);
  // Headered blocks are shown by their 10-byte tape names; a block with no header before it is
  // named DATA0000.
  EXPECT_EQ(out, new140 +
                     "o : File «hello     » was imported\n"
                     "o : File «screen    » was imported\n"
                     "o : File «DATA0000» was imported\n");
  auto files = disk_files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].first, "data0000");
  // A headerless block gets a 5-byte CODE header of type 3, length 1024 (00 04) and start 0xFC00.
  // That start is 65536 - 1024, so the block ends at the top of memory.
  EXPECT_EQ(files[0].second, std::string("\x03\x00\x04\x00\xfc", 5) + raw);
  EXPECT_EQ(files[1].first, "hello");
  EXPECT_EQ(files[1].second, std::string("\x00\x0a\x00\x64\x00\x64\x00", 7) + prog);
  EXPECT_EQ(files[2].first, "screen");
  // Type 3, length 6912 (00 1b), start 16384 (00 40): 5 header bytes plus 6912 gives 6917.
  EXPECT_EQ(files[2].second, std::string("\x03\x00\x1b\x00\x40", 5) + screen);
  EXPECT_EQ(files[2].second.size(), 6917u);
  EXPECT_EQ(command::current_format.name, "tos140");
  EXPECT_EQ(command::last_name.rfind("diskimage_tos140_", 0), 0u);
}

TEST_F(Tap, ImportPairsEachDataBlockWithTheHeaderJustBeforeIt) {
  struct row {
    const char* what;
    std::string tape;
    std::string lines;  // after the -new lines
    std::vector<std::pair<std::string, std::string>> files;
  } rows[] = {
      {"header, header, data: the second header counts",
       tap::header(3, "first", 3, 1, 0) + tap::header(3, "second", 3, 0x8000, 0) + tap::data("abc"),
       "o : File «second    » was imported\n",
       {{"second", std::string("\x03\x03\x00\x00\x80", 5) + "abc"}}},
      {"a header as the last block", tap::data("x") + tap::header(3, "late", 3, 0, 0),
       "o : File «DATA0000» was imported\n",
       {{"data0000", std::string("\x03\x01\x00\xff\xff", 5) + "x"}}},
      {"payload beyond len is dropped, and said so", tap::header(1, "arr", 2, 7, 0) + tap::data("abcdef"),
       "E : data block of «arr       » holds 6 bytes, its header says 2; the last 4 are left out.\n"
       "o : File «arr       » was imported\n",
       {{"arr", std::string("\x01\x02\x00\x07\x00", 5) + "ab"}}},
      {"two headerless blocks", tap::data("a") + tap::data("b"),
       "o : File «DATA0000» was imported\no : File «DATA0000» was imported\n",
       {{"data0000", std::string("\x03\x01\x00\xff\xff", 5) + "a"},
        {"data0000.000", std::string("\x03\x01\x00\xff\xff", 5) + "b"}}},
      {"an empty data block", tap::data(""), "o : File «DATA0000» was imported\n",
       {{"data0000", std::string("\x03\x00\x00\x00\x00", 5)}}},
      {"a folder prefix in the zx name", tap::header(3, "0:in", 1, 0, 0) + tap::data("q"),
       "o : File «0:in      » was imported\n", {{"in", std::string("\x03\x01\x00\x00\x00q", 6)}}},
  };
  for (const row& r : rows) {
    // Each row starts from reset state, so every import creates its own tos140 disk.
    command::reset_run_state();
    EXPECT_EQ(import(dir, r.tape), new140 + r.lines) << r.what;
    EXPECT_EQ(disk_files(), r.files) << r.what;
  }
}

// With repeats, hello gives hello, hello.000 and hello.001; code.tap gives code.000 after the
// first; game.bin gives game.000 and game.001.
TEST_F(Tap, ImportNumbersTheExtensionsOfClashingNames) {
  // A name without an extension gets the counter as its extension; a name
  // with one gets the counter in its place.
  std::string tape;
  std::vector<std::pair<std::string, std::string>> files;
  auto add = [&](int type, const std::string& zx, const std::string& body, const std::string& shown) {
    tape += tap::header(type, zx, static_cast<int>(body.size()), 10, 2) + tap::data(body);
    files.emplace_back(shown, (type == 0 ? bytes({0, 10, 0, static_cast<int>(body.size()), 0, 2, 0})
                                         : bytes({type, static_cast<int>(body.size()), 0, 10, 0})) +
                                  body);
  };
  for (int i = 0; i < 3; ++i) add(0, "hello", std::string(1, 'a' + i) + "z", i ? "hello.00" + std::to_string(i - 1) : "hello");
  add(3, "code.tap", "c1", "code.tap");
  add(3, "code.tap", "c2", "code.000");
  for (int i = 0; i < 3; ++i) add(3, "game.bin", "g" + std::to_string(i), i ? "game.00" + std::to_string(i - 1) : "game.bin");
  tape += tap::data("after");
  // The headerless "after" has 5 bytes, so its start is 65536 - 5 = 65531 (FB FF).
  files.emplace_back("data0000", bytes({3, 5, 0, 0xFB, 0xFF}) + "after");
  std::string lines = new140;
  for (const char* zx : {"hello     ", "hello     ", "hello     ", "code.tap  ", "code.tap  ", "game.bin  ",
                         "game.bin  ", "game.bin  ", "DATA0000"})
    lines += std::string("o : File «") + zx + "» was imported\n";
  EXPECT_EQ(import(dir, tape), lines);
  // The expected list is sorted to match the order disk_files returns for these names.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(disk_files(), files);
}

// ---------------------------------------------------------------------------
// Import: damaged tapes

TEST_F(Tap, ImportReportsDamagedBlocksAndKeepsWhatItCan) {
  const std::string ok1 = tap::data("one"), ok2 = tap::header(3, "two", 3, 0, 0) + tap::data("two");
  std::string bad_sum = tap::data("three");
  // data() is length word, flag, payload, checksum, so byte 4 is the second payload byte; flipping
  // one bit breaks the checksum.
  bad_sum[4] ^= 1;
  struct row {
    const char* what;
    std::string tape;
    std::string lines;
    std::vector<std::string> names;
  } rows[] = {
      {"bad checksum in the third block", ok1 + ok2 + bad_sum + tap::data("never"),
       "o : File «DATA0000» was imported\no : File «two       » was imported\nE : Invalid checksum.\n",
       {"data0000", "two"}},
      {"custom flag", ok1 + tap::block(0x01, "abc") + ok2,
       "o : File «DATA0000» was imported\nE : custom tape block.\n", {"data0000"}},
      {"empty block keeps the pending header",
       tap::header(3, "kept", 3, 0, 0) + tap::raw_block("") + tap::data("abc"),
       "E : empty tape block.\no : File «kept      » was imported\n", {"kept"}},
      {"short header gives the fields it holds", tap::block(0x00, std::string("\x03short", 6)) + tap::data("abc"),
       "E : header block too short.\no : File «short     » was imported\n", {"short"}},
      {"data shorter than its header is kept",
       tap::header(3, "short", 10, 0, 0) + tap::data("abc") + ok1,
       "E : data block of «short     » holds 3 of 10 bytes; the rest is filled with zeros.\n"
       "o : File «short     » was imported\no : File «DATA0000» was imported\n",
       {"data0000", "short"}},
      {"refused folder prefix", tap::header(3, "99:x", 1, 0, 0) + tap::data("a") + ok1,
       "E : invalid folder number in «99:x      » (0 to 15).\no : File «DATA0000» was imported\n",
       {"data0000"}},
      {"folder name", tap::header(3, "games.dir", 1, 0, 0) + tap::data("a") + ok1,
       "E : cannot import a folder name «games.dir ».\no : File «DATA0000» was imported\n", {"data0000"}},
  };
  for (const row& r : rows) {
    command::reset_run_state();
    EXPECT_EQ(import(dir, r.tape), new140 + r.lines) << r.what;
    std::vector<std::string> names;
    for (auto& f : disk_files()) names.push_back(f.first);
    EXPECT_EQ(names, r.names) << r.what;
  }
}

// A single byte cannot hold a length word, and a length of 200 with only three bytes behind it
// runs past the end. Both end the import after the good block.
TEST_F(Tap, CutChainEndsImport) {
  // open_tap is meant to follow is_tap, but must stay safe on its own.
  const std::string good = tap::data("abc");
  for (const std::string& tail : {std::string(1, '\x05'), tap::le16(200) + "xyz"}) {
    command::reset_run_state();
    std::string p = dir.write("cut.tap", good + tail);
    command_open o;
    EXPECT_EQ(captured([&] { o.open_tap(p); }),
              new140 + "o : File «DATA0000» was imported\nE : block too long. I'm impressed...\n");
  }
}

TEST_F(Tap, DiskFullSkipsBlockAndGoesOn) {
  // Each 60000-byte block needs 60005 bytes with its header, 59 units of 1024. Two take 118 units,
  // which leaves too few for a third, but the 10 bytes of "small" still fit.
  load_into_image("tos140");  // 140 units of 1024 bytes
  std::string tape = tap::data(std::string(60000, 'a')) + tap::data(std::string(60000, 'b')) +
                     tap::data(std::string(60000, 'c')) + tap::data("small");
  EXPECT_EQ(import(dir, tape),
            "o : File «DATA0000» was imported\no : File «DATA0000» was imported\n"
            "E : disk full.\no : File «DATA0000» was imported\n");
  auto files = disk_files();
  ASSERT_EQ(files.size(), 3u);
  // substr(5) skips the 5-byte TOS header of the headerless file.
  EXPECT_EQ(files[2].second.substr(5), "small");
}

namespace {

// Whole runs on tapes whose blocks are shorter or longer than their headers
// say: what the tape holds is kept up to the header's length, what is lost
// is said, and no other file of the run's folder changes.

std::string h5(int type, int len, int start) { return std::string(1, static_cast<char>(type)) + tap::le16(len) + tap::le16(start); }
// The 7-byte TOS header of a program, as h5 is that of the other types: type, then little-endian
// fields.
std::string h7(int start, int len, int bass) {
  return std::string(1, '\0') + tap::le16(start) + tap::le16(len) + tap::le16(bass);
}

// The label, the tape, the lines its import prints after the -new lines, and the files -export
// must write.
struct tape_case {
  std::string label;
  std::string tape;
  std::string lines;                                        // of the import
  std::vector<std::pair<std::string, std::string>> files;  // display name, bytes, in list order
};
void PrintTo(const tape_case& c, std::ostream* os) { *os << c.label; }

// The lines of "-export out" for these files (display name, bytes) of the
// root folder; adds the host files it writes to made.
template <class Files>
std::string exported(const Files& files, files_t& made) {
  // Builds the expected -export lines, including the double blank in the last line, and records
  // each file -export should write under out/.
  std::string lines = "C : export\n";
  for (const auto& [name, data] : files) {
    lines += "o : File " + name + " saved as out/" + name + "\n";
    made["out/" + name] = data;
  }
  return lines + "O : all files exported to  folder 'out'\n";
}

class ShortTapeBlocks : public ::testing::TestWithParam<tape_case> {};

TEST_P(ShortTapeBlocks, KeepWhatTheTapeHolds) {
  const tape_case& c = GetParam();
  const files_t in = {{"t.tap", c.tape}};
  // The tape is opened with no disk in memory, then the root is exported to out; expect_files also
  // checks that t.tap is untouched.
  run_result r = run_kelpix({"-open", "t.tap", "-export", "out"}, in);
  files_t made;
  EXPECT_EQ(r.out, "C : open\n" + new140 + c.lines + exported(c.files, made) + "\n");
  expect_files(r, in, made);
}

const std::string too_short = "E : header block too short.\n";
std::string imported(const std::string& bname) { return "o : File " + laquo + bname + raquo + " was imported\n"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortTapeBlocks,
    ::testing::Values(
        tape_case{"data_shorter_than_header",
                  tap::header(3, "short", 10, 0x8000, 0) + tap::data("abc") + tap::data("next"),
                  "E : data block of " + laquo + "short     " + raquo +
                      " holds 3 of 10 bytes; the rest is filled with zeros.\n" + imported("short     ") +
                      imported("DATA0000"),
                  {{"data0000", h5(3, 4, 65532) + "next"}, {"short", h5(3, 10, 0x8000) + "abc" + std::string(7, '\0')}}},
        tape_case{"data_one_byte_shorter_than_header", tap::header(3, "short", 4, 0x8000, 0) + tap::data("abc"),
                  "E : data block of " + laquo + "short     " + raquo + " holds 3 of 4 bytes; the rest is filled with zeros.\n" +
                      imported("short     "),
                  {{"short", h5(3, 4, 0x8000) + "abc" + std::string(1, '\0')}}},
        tape_case{"program_shorter_than_header", tap::header(0, "prog", 6, 10, 6) + tap::data("ab"),
                  "E : data block of " + laquo + "prog      " + raquo + " holds 2 of 6 bytes; the rest is filled with zeros.\n" +
                      imported("prog      "),
                  {{"prog", h7(10, 6, 6) + "ab" + std::string(4, '\0')}}},
        tape_case{"data_longer_than_header",
                  tap::header(3, "long", 10, 0x8000, 0) + tap::data(tap::pattern(40)) + tap::data("next"),
                  "E : data block of " + laquo + "long      " + raquo +
                      " holds 40 bytes, its header says 10; the last 30 are left out.\n" + imported("long      ") +
                      imported("DATA0000"),
                  {{"data0000", h5(3, 4, 65532) + "next"}, {"long", h5(3, 10, 0x8000) + tap::pattern(10)}}},
        tape_case{"empty_data_block", tap::header(3, "none", 2, 0, 0) + tap::data(""),
                  "E : data block of " + laquo + "none      " + raquo + " holds 0 of 2 bytes; the rest is filled with zeros.\n" +
                      imported("none      "),
                  {{"none", h5(3, 2, 0) + std::string(2, '\0')}}},
        tape_case{"header_flag_only", tap::raw_block(std::string(1, '\0')) + tap::data("hello"),
                  too_short + imported("DATA0000"), {{"data0000", h5(3, 5, 65531) + "hello"}}},
        tape_case{"header_type_only", tap::block(0x00, std::string(1, '\0')) + tap::data("hello"),
                  too_short + imported("DATA0000"), {{"data0000", h7(65531, 5, 5) + "hello"}}},
        tape_case{"header_part_of_name", tap::block(0x00, "\x03" "abc") + tap::data("hello"),
                  too_short + imported("abc       "), {{"abc", h5(3, 5, 65531) + "hello"}}},
        tape_case{"header_cut_in_length", tap::block(0x00, tap::header_payload(3, "name10char", 7, 0, 0).substr(0, 12)) +
                                              tap::data("xyz"),
                  too_short + imported("name10char"), {{"name10ch", h5(3, 3, 65533) + "xyz"}}},
        tape_case{"program_header_cut_before_variables",
                  tap::block(0x00, tap::header_payload(0, "basic", 4, 10, 0).substr(0, 15)) + tap::data("1234"),
                  too_short + imported("basic     "), {{"basic", h7(10, 4, 4) + "1234"}}},
        tape_case{"program_header_cut_before_variables_then_short_data",
                  tap::block(0x00, tap::header_payload(0, "basic", 4, 10, 0).substr(0, 15)) + tap::data("12"),
                  too_short + "E : data block of " + laquo + "basic     " + raquo +
                      " holds 2 of 4 bytes; the rest is filled with zeros.\n" + imported("basic     "),
                  {{"basic", h7(10, 4, 4) + "12" + std::string(2, '\0')}}},
        tape_case{"program_header_one_byte_short",
                  tap::block(0x00, tap::header_payload(0, "basic", 4, 10, 0x0102).substr(0, 16)) + tap::data("1234"),
                  too_short + imported("basic     "), {{"basic", h7(10, 4, 4) + "1234"}}},
        tape_case{"short_header_replaces_pending",
                  tap::header(3, "first", 3, 0, 0) + tap::block(0x00, "\x03" "second") + tap::data("abc"),
                  too_short + imported("second    "), {{"second", h5(3, 3, 65533) + "abc"}}}),
    [](const auto& info) { return info.param.label; });

}  // namespace

// ---------------------------------------------------------------------------
// Import: choosing the disk

TEST_F(Tap, FormatChosenBySizeWithNoDisk) {
  // Filler tapes below 163840 bytes (160 kB) get a tos140 disk, and those below 655360 (640 kB) a
  // tos620. From 655360 up, no disk is created and last_name stays empty.
  struct row {
    long size;
    std::string out;
    std::string format;
  } rows[] = {
      {0, new140, "tos140"},
      {163839, new140, "tos140"},
      {163840, new620, "tos620"},
      {655359, new620, "tos620"},
      {655360, "TAP too long. No valid IMG format.\n", ""},
      {16777216, "TAP too long. No valid IMG format.\n", ""},
  };
  for (const row& r : rows) {
    command::reset_run_state();
    // Filler blocks print nothing, so the output is only the lines of the disk it creates.
    std::string tape = filler_tape(r.size);
    ASSERT_EQ(static_cast<long>(tape.size()), r.size);
    EXPECT_EQ(import(dir, tape), r.out) << r.size;
    EXPECT_EQ(command::current_format.name, r.format) << r.size;
    EXPECT_EQ(command::last_name.empty(), r.format.empty()) << r.size;
  }
}

TEST_F(Tap, ImportGoesIntoTheDiskInMemory) {
  // A double-sided disk on side 1: the files go there, nothing else changes.
  run_result r = run_kelpix({"-new", "tos140ds", "-side", "1", "-open", "t.tap", "-info", "-side", "0", "-info"},
                            {{"t.tap", tap::header(3, "inside", 3, 0, 0) + tap::data("abc")}});
  // The tape's file lands on side 1, and after the switch to side 0 the last -info lists no files.
  EXPECT_NE(r.out.find("C : open\no : File «inside    » was imported\nC : info\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("      0:      inside     8        0        0   04 \no : 0 folders and 1 files.\nC : side"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("o : side changed to 0\nC : info\no : Image format   : tos140ds"), std::string::npos);
  EXPECT_NE(r.out.rfind("o : 0 folders and 0 files.\n"), std::string::npos);

  // A tape too long for any new disk is still read into a disk in memory,
  // to its end, as far as there is room: nine blocks fit, each later one
  // is refused.
  struct row {
    std::size_t size;
    int refused;
  } rows[] = {{700000, 2}, {16777216, 247}, {16841511, 248}};
  for (const row& r : rows) {
    command::reset_run_state();
    load_into_image("tos620");
    // A name set beforehand shows that importing into an existing disk keeps both its name and its
    // format.
    command::last_name = "mine.img";
    std::string tape;
    for (int i = 0; tape.size() + 65537 + 4 <= r.size; ++i)
      tape += tap::data(std::string(65533, static_cast<char>('a' + i % 26)));
    tape += tap::data(std::string(r.size - tape.size() - 4, 'z'));
    ASSERT_EQ(tape.size(), r.size);
    std::string want;
    for (int i = 0; i < 9; ++i) want += "o : File «DATA0000» was imported\n";
    for (int i = 0; i < r.refused; ++i) want += "E : disk full.\n";
    EXPECT_EQ(import(dir, tape), want) << r.size;
    EXPECT_EQ(disk_files().size(), 9u) << r.size;
    EXPECT_EQ(command::current_format.name, "tos620") << r.size;
    EXPECT_EQ(command::last_name, "mine.img") << r.size;
  }
}

// ---------------------------------------------------------------------------
// Export

TEST_F(Tap, ExportWritesTheWorkedHeaderBytes) {
  load_into_image("tos140");
  std::string notes = tap::pattern(300, 5);
  // A first byte of 5 with no valid header behind it, so the file goes out whole as CODE.
  notes[0] = 5;
  put_file("notes.txt", notes);
  EXPECT_EQ(export_tap(dir), "o : File «notes.txt» exported.\nTAP file «" + (dir.path / "out.tap").string() +
                                 "» created.\n");
  std::string t = dir.read("out.tap");
  ASSERT_EQ(t.size(), 21u + 2 + 1 + 300 + 1);
  // Length word 19, flag 0, type 3, "notes.txt " padded, length 300 (2c 01), start 65236 = 65536 -
  // 300 (d4 fe), parameter 32768 (00 80), and the checksum. Then come the data block's length word
  // 302 and its flag ff.
  EXPECT_EQ(t.substr(0, 24), std::string("\x13\x00\x00\x03notes.txt \x2c\x01\xd4\xfe\x00\x80\x91\x2e\x01\xff", 24));
  EXPECT_EQ(t.substr(24, 300), notes);
  // The data block's checksum is the XOR of its flag and payload.
  EXPECT_EQ(static_cast<unsigned char>(t.back()), tap::xor_of("\xff" + notes));
}

TEST_F(Tap, ExportRefusesEmptyAndOverlongFilesAndKeepsHeaderlessOnesWhole) {
  load_into_image("tos140");
  put_file("empty", "");
  put_file("fake", std::string("\x01" "abcdREST", 9));  // first byte 1, no valid header: kept whole
  put_file("short", std::string("\x00\x01\x02", 3));   // too short for the header it announces
  put_file("program.bas", std::string("\x00\x0a\x00\x02\x00\x02\x00" "PR", 9));
  // A data block holds at most 65533 payload bytes, because the 16-bit length word also counts the
  // flag and checksum.
  put_file("big", std::string(65534, 'b'));               // one byte too many for a block
  put_file("fits", std::string(65533, 'f'));
  command::image.mkdir(*command::os_to_internal("sub.dir"));
  put_file("1:deep", "in a folder");

  std::string out = export_tap(dir);
  const std::string path = (dir.path / "out.tap").string();
  // Files go out in catalogue order, and the file in a folder goes out under its name alone. The
  // empty and overlong files are reported and skipped, and the others are exported.
  EXPECT_EQ(out,
            "E : file «big» too long for a tape block.\n"
            "o : File «deep» exported.\n"
            "E : cannot export empty file «empty».\n"
            "o : File «fake» exported.\n"
            "o : File «fits» exported.\n"
            "o : File «program.bas» exported.\n"
            "o : File «short» exported.\n"
            "TAP file «" + path + "» created.\n");
  bool ok = false;
  auto blocks = tap::parse(dir.read("out.tap"), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(blocks.size(), 10u);
  for (auto& b : blocks) EXPECT_TRUE(b.checksum_ok);
  // The 11 bytes of "in a folder" go out whole, so the start is 65536 - 11 = 65525.
  EXPECT_EQ(blocks[0].payload, tap::header_payload(3, "deep", 11, 65525, 32768));
  EXPECT_EQ(blocks[2].payload, tap::header_payload(3, "fake", 9, 65527, 32768));
  EXPECT_EQ(blocks[3].payload, std::string("\x01" "abcdREST", 9));
  EXPECT_EQ(blocks[5].payload, std::string(65533, 'f'));
  // The valid program header is split off, and the tape name is cut to 10 bytes.
  EXPECT_EQ(blocks[6].payload, tap::header_payload(0, "program.ba", 2, 10, 2));
  EXPECT_EQ(blocks[7].payload, "PR");
  EXPECT_EQ(blocks[8].payload, tap::header_payload(3, "short", 3, 65533, 32768));
  EXPECT_EQ(blocks[9].payload, std::string("\x00\x01\x02", 3));
}

// A file goes out under its TOS header only where that header is valid (its
// length and the header's make the file's size); any other file goes out
// whole as CODE, whatever its first byte. Disk -> tape -> disk then gives
// every file back: -sread returns the data block, which for a file without
// a valid header is the file as it was written.
TEST(TapExport, OnlyAValidHeaderIsLeftOutAndEveryFileComesBack) {
  struct row {
    std::string name, bytes;
    std::string zx;  // the header block's payload
    std::string data;
  };
  // Its first byte says type 4 with length 16, but 5 + 16 is not 304, so this is no valid header.
  const std::string f304 = bytes({4, 0x10, 0}) + tap::pattern(301);
  // five.bin (type 5), ldbc.cod (length 0 against 11 bytes) and scr.bin (a program header of
  // length 0 against 6912 bytes) all go out whole. nums, prog.bas and t4.bin have matching
  // lengths, so their headers move into the header block.
  const std::vector<row> rows = {  // in the catalogue reader's order
      {"f304.bin", f304, tap::header_payload(3, "f304.bin", 304, 65232, 32768), f304},
      {"five.bin", bytes({5, 2, 0, 0, 0}) + "xy", tap::header_payload(3, "five.bin", 7, 65529, 32768),
       bytes({5, 2, 0, 0, 0}) + "xy"},
      {"ldbc.cod", bytes({1, 0, 0}) + "routine!", tap::header_payload(3, "ldbc.cod", 11, 65525, 32768),
       bytes({1, 0, 0}) + "routine!"},
      {"nums", bytes({1, 4, 0, 0, 0}) + "1234", tap::header_payload(1, "nums", 4, 0, 32768), "1234"},
      {"prog.bas", bytes({0, 10, 0, 3, 0, 2, 0}) + "abc", tap::header_payload(0, "prog.bas", 3, 10, 2), "abc"},
      {"scr.bin", std::string(6912, '\0'), tap::header_payload(3, "scr.bin", 6912, 58624, 32768),
       std::string(6912, '\0')},
      {"t4.bin", bytes({4, 2, 0, 16, 0}) + "xy", tap::header_payload(4, "t4.bin", 2, 16, 32768), "xy"},
  };
  std::vector<std::string> to_disk = {"-new", "tos140"}, to_host = {"-open", "t.tap"};
  files_t in, back;
  std::string tape;
  for (const row& r : rows) {
    in[r.name] = r.bytes;
    to_disk.insert(to_disk.end(), {"-write", r.name});
    to_host.insert(to_host.end(), {"-sread", r.name, "back." + r.name});
    back["back." + r.name] = r.data;
    // The expected tape is a header block and a data block for each row, in the same order.
    tape += tap::block(0x00, r.zx) + tap::data(r.data);
  }
  to_disk.insert(to_disk.end(), {"-saveas", "t.tap"});
  run_result a = run_kelpix(to_disk, in);
  EXPECT_EQ(a.files["t.tap"], tape);

  const files_t tape_in = {{"t.tap", a.files["t.tap"]}};
  run_result b = run_kelpix(to_host, tape_in);
  expect_files(b, tape_in, back);
  // A whole-exported file's data block equals the file, so -sread brings it back byte for byte.
  for (const row& r : rows) {
    if (r.data.size() == r.bytes.size()) {
      EXPECT_EQ(back["back." + r.name], r.bytes) << r.name;
    }
  }
}

// A BASIC file that is its 7-byte TOS header alone goes out as that header
// and an empty data block; one byte less is no header and goes out whole.
TEST_F(Tap, ExportOfAHeaderOnlyBasicFileGivesAnEmptyDataBlock) {
  load_into_image("tos140");
  // Seven bytes: the 7-byte header and no data, so the data block has length word 2, flag 0xFF and
  // checksum 0xFF, the XOR of the flag alone.
  put_file("head.bas", bytes({0, 10, 0, 0, 0, 0, 0x80}));  // start 10, length 0, vars at 32768
  // Six bytes cannot hold a program header, so the file goes out as CODE of 6 bytes with start
  // 65530.
  put_file("six.bas", bytes({0, 10, 0, 0, 0, 0}));
  EXPECT_EQ(export_tap(dir), "o : File «head.bas» exported.\no : File «six.bas» exported.\nTAP file «" +
                                 (dir.path / "out.tap").string() + "» created.\n");
  const std::string t = dir.read("out.tap");
  bool ok = false;
  auto blocks = tap::parse(t, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].payload, tap::header_payload(0, "head.bas", 0, 10, 32768));
  // The data block begins right after the 21-byte header block.
  EXPECT_EQ(t.substr(21, 4), tap::le16(2) + "\xFF\xFF") << "flag and checksum only";
  EXPECT_EQ(blocks[2].payload, tap::header_payload(3, "six.bas", 6, 65530, 32768));
  EXPECT_EQ(blocks[3].payload, bytes({0, 10, 0, 0, 0, 0}));
  for (auto& b : blocks) EXPECT_TRUE(b.checksum_ok);
}

TEST_F(Tap, ExportSkipsFilesWhoseUnitsAreDamaged) {
  load_into_image("tos620");
  // Unit 200 of 4096 bytes lies past the image; the second record claims
  // three units but lists one.
  command::image.set_dir(1, tos_dir(0, "OUTSIDE", "   ", 0, 0, 8, 0, 0, std::array<unsigned char, 16>{200}));
  command::image.set_dir(2, tos_dir(0, "CLAIMS", "   ", 0, 0, 96, 0, 0, std::array<unsigned char, 16>{1}));
  command::image.tos_au(1)[0] = 9;
  command::image.set_dir(3, tos_dir(0, "GOOD", "   ", 0, 0, 2, 0, 0, std::array<unsigned char, 16>{2}));
  std::memset(command::image.tos_au(2), 7, 256);
  std::string out = export_tap(dir);
  EXPECT_EQ(out, "E : damaged file «claims».\no : File «good» exported.\nE : damaged file «outside».\nTAP file «" +
                     (dir.path / "out.tap").string() + "» created.\n");
  // Only GOOD reaches the tape, as a header block and its data block.
  auto blocks = tap::parse(dir.read("out.tap"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].payload, std::string(256, '\x07'));
}

// A file of nonzero size whose units are gone is damaged, not empty.
TEST(TapExport, FileWithoutUnitsIsDamaged) {
  fixture_disk d("tos140");
  // GONE claims 300 bytes with no units, and NONE has size 0; the two are reported differently.
  d.set_record(1, file_record(0, "GONE", "BIN", 300, {}));
  d.set_record(2, file_record(0, "NONE", "", 0, {}));
  d.set_record(3, file_record(0, "OK", "BIN", 3, {4}));
  d.put_unit(4, "\x05" "ab");
  const files_t in = {{"in.img", d.img()}};
  run_result r = run_kelpix({"-open", "in.img", "-saveas", "t.tap"}, in);
  EXPECT_EQ(r.out, "C : open\no : Opened file in.img\nC : saveas\n"
                   "E : damaged file " + laquo + "gone.bin" + raquo + ".\n"
                   "E : cannot export empty file " + laquo + "none" + raquo + ".\n"
                   "o : File " + laquo + "ok.bin" + raquo + " exported.\n"
                   "TAP file " + laquo + "t.tap" + raquo + " created.\n\n");
  // The data's first byte 5 is no valid header, so all 3 bytes go out as CODE with start 65533.
  expect_files(r, in, {{"t.tap", tap::header(3, "ok.bin", 3, 65533, 32768) + tap::data("\x05" "ab")}});
}

TEST_F(Tap, ExportTakesTheCurrentSideAndReportsAnUncreatableTarget) {
  // Only the current side is exported; an empty side gives an empty tape.
  run_result r = run_kelpix({"-new", "tos140ds", "-open", "a.tap", "-side", "1", "-saveas", "s1.tap", "-side", "0",
                             "-saveas", "s0.tap", "-saveas", "no/such/x.tap"},
                            {{"a.tap", tap::header(3, "zero", 1, 0, 0) + tap::data("0")}});
  ASSERT_EQ(r.files.count("s1.tap"), 1u);
  // Side 1 has no files, yet s1.tap is still created with zero bytes.
  EXPECT_EQ(r.files["s1.tap"], "");
  // The import stored parameter 0, but the export writes 32768.
  EXPECT_EQ(r.files["s0.tap"], tap::header(3, "zero", 1, 0, 32768) + tap::data("0"));
  EXPECT_NE(r.out.find("C : saveas\nTAP file «s1.tap» created.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("C : saveas\nE : Cannot create file no/such/x.tap\n\n"), std::string::npos) << r.out;

  // A side without a catalogue: an empty tape and the closing line.
  command::reset_run_state();
  load_into_image("tos140");
  std::memset(command::image.img, 0xE5, 32);
  // Without a catalogue the export still creates the file, with zero bytes, and prints only the
  // closing line.
  EXPECT_EQ(export_tap(dir, "n.tap"), "TAP file «" + (dir.path / "n.tap").string() + "» created.\n");
  EXPECT_TRUE(fs::exists(dir.path / "n.tap"));
  EXPECT_EQ(fs::file_size(dir.path / "n.tap"), 0u);
}

TEST_F(Tap, ExportedTapeImportsAsTheSameFilesInReaderOrder) {
  const std::string prog = tap::pattern(120, 1), arr = tap::pattern(30, 2), code = tap::pattern(2000, 3),
                    raw = tap::pattern(77, 4);
  const std::string tape = tap::header(3, "zcode", 2000, 32768, 1234) + tap::data(code) +
                           tap::header(0, "aprog", 120, 10, 100) + tap::data(prog) + tap::data(raw) +
                           tap::header(1, "marr", 30, 5, 99) + tap::data(arr);
  run_result r = run_kelpix({"-open", "in.tap", "-saveas", "out.tap", "-open", "out.tap", "-saveas", "again.tap"},
                            {{"in.tap", tape}});
  // Back in the reader's order; parameter 2 of types 1 to 3 becomes 32768.
  const std::string want = tap::header(0, "aprog", 120, 10, 100) + tap::data(prog) +
                           tap::header(3, "data0000", 77, 65536 - 77, 32768) + tap::data(raw) +
                           tap::header(1, "marr", 30, 5, 32768) + tap::data(arr) +
                           tap::header(3, "zcode", 2000, 32768, 32768) + tap::data(code);
  // The headerless raw block comes back as CODE data0000 with start 65536 - 77.
  EXPECT_EQ(r.files["out.tap"], want);
  // The second import goes into the disk in memory, beside the first files.
  EXPECT_NE(r.out.find("o : File «aprog     » was imported\no : File «data0000  » was imported\n"),
            std::string::npos)
      << r.out;
  // The second -open adds renamed copies of all four files. Header blocks have a fixed size and
  // the data is the same, so again.tap is exactly twice out.tap.
  EXPECT_EQ(r.files["again.tap"].size(), 2 * want.size());
}

TEST_F(Tap, IndependentReaderListsEveryExportedBlockAsPassing) {
  // Seven files give seven header blocks and seven data blocks, 14 in all, which the listing must
  // mark as passing.
  if (!have_tool("tzxlist")) GTEST_SKIP() << "tzxlist not installed";
  load_into_image("tos140");
  put_file("game.bas", std::string("\x00\x0a\x00\x03\x00\x03\x00" "abc", 10));
  put_file("nums", std::string("\x01\x04\x00\x00\x00" "1234", 9));
  put_file("screen", std::string("\x03\x00\x1b\x00\x40", 5) + std::string(6912, 'S'));
  put_file("notes.txt", std::string(300, 'n'));
  // First bytes 0, 1 and 4 with no valid header behind them.
  put_file("scr.bin", std::string(6912, '\0'));
  put_file("ldbc.cod", std::string("\x01\x00\x00" "routine!", 11));
  put_file("f304.bin", std::string("\x04\x10\x00", 3) + std::string(301, 'f'));
  export_tap(dir);
  const std::string path = (dir.path / "out.tap").string();
  const std::string listing_path = (dir.path / "list.txt").string();
  // The paths are single-quoted for the shell, and the tool must exit with 0.
  ASSERT_EQ(std::system(("tzxlist '" + path + "' > '" + listing_path + "' 2>&1").c_str()), 0);
  const std::string listing = dir.read("list.txt");
  for (const char* want : {
           "Raw header: 00 | 67 61 6d 65 2e 62 61 73 20 20 | 03 00 | 0a 00 | 03 00",
           "Program: \"game.bas  \" LINE 10",
           "Raw header: 01 | 6e 75 6d 73 20 20 20 20 20 20 | 04 00 | 00 00 | 00 80",
           "Raw header: 03 | 6e 6f 74 65 73 2e 74 78 74 20 | 2c 01 | d4 fe | 00 80",
           "Bytes: \"notes.txt \" CODE  65236, 300",
           "Raw header: 03 | 73 63 72 65 65 6e 20 20 20 20 | 00 1b | 00 40 | 00 80",
           "Bytes: \"screen    \" SCREEN$  16384, 6912",
           "Number Array: \"nums      \"",
           "Datablock length: 3",
           "Datablock length: 4",
           "Datablock length: 300",
           "Datablock length: 6912",
           "Bytes: \"scr.bin   \" CODE  58624, 6912",
           "Bytes: \"ldbc.cod  \" CODE  65525, 11",
           "Bytes: \"f304.bin  \" CODE  65232, 304",
       })
    EXPECT_NE(listing.find(want), std::string::npos) << want << "\n" << listing;
  // Every header's length is the length of the data block after it.
  std::istringstream lines(listing);
  std::vector<std::string> said, held;
  for (std::string line; std::getline(lines, line);) {
    // "zxlength: " is 10 bytes long, and the number runs up to the next comma.
    if (const std::size_t at = line.find("zxlength: "); at != std::string::npos)
      said.push_back(line.substr(at + 10, line.find(',', at) - at - 10));
    if (const std::size_t at = line.find("Datablock length: "); at != std::string::npos) held.push_back(line.substr(at + 18));
  }
  EXPECT_EQ(said.size(), 7u) << listing;
  EXPECT_EQ(said, held) << listing;
  std::size_t pass = 0;
  for (std::size_t p = listing.find("(PASS)"); p != std::string::npos; p = listing.find("(PASS)", p + 1)) ++pass;
  EXPECT_EQ(pass, 14u) << listing;
  EXPECT_EQ(listing.find("FAIL"), std::string::npos) << listing;
}

// A code block assembled by an independent tool imports as a CODE file whose
// TOS header and bytes match the tape's blocks.
TEST(TapInterop, AssembledCodeBlockImports) {
  if (!have_tool("pasmo")) GTEST_SKIP() << "pasmo not installed";
  temp_dir dir;
  // Assembles two 2-byte loads and a 1-byte return, 5 bytes at 32768.
  dir.write("prog.asm", "\torg 32768\n\tld a,1\n\tld b,2\n\tret\n");
  run_capture("cd '" + dir.path.string() + "' && pasmo --tap prog.asm prog.tap >/dev/null 2>&1");
  const std::string tape = dir.read("prog.tap");
  // A 21-byte header block plus a data block of 2 + 1 + 5 + 1 bytes.
  ASSERT_EQ(tape.size(), 21u + 9u);
  run_result r = run_kelpix({"-open", "prog.tap", "-read", "prog.tap", "out.bin"}, {{"prog.tap", tape}});
  EXPECT_NE(r.out.find("o : File \xC2\xABprog.tap  \xC2\xBB was imported\n"), std::string::npos) << r.out;
  // Type, length and start from the header block; the bytes from the data block.
  EXPECT_EQ(r.files["out.bin"], std::string("\x03\x05\x00\x00\x80", 5) + tape.substr(24, 5));
}
