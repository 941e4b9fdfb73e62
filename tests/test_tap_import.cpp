// Tape files read in: which files are tapes, the bytes each block gives the
// disk, damaged and cut tapes, and the disk a tape goes into.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "containers/command_open.h"
#include "core/catalogue.h"
#include "support/capture.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/host_tools.h"
#include "support/tap_fixture.h"
#include "support/tap_test.h"
#include "support/temp_dir.h"
#include "support/texts.h"

namespace fs = std::filesystem;

namespace {

// Printed ahead of the tape's own lines whenever an import finds no disk in memory and makes a
// fresh tos140 image; FormatChosenBySizeWithNoDisk expects it for every tape under 163840 bytes.
const std::string new140 =
    "o : name changed to <ANEWDISK>\n"
    "o : created empty image (format: tos140, size: 160kB, name: ANEWDISK)\n";
// The same prefix for a tape from 163840 up to 655359 bytes, which gets a 640kB tos620 image
// instead.
const std::string new620 =
    "o : name changed to <ANEWDISK>\n"
    "o : created empty image (format: tos620, size: 640kB, name: ANEWDISK)\n";

// Rebuilds a file's content from its unit list: each unit adds a whole unit, except the last,
// which is cut to what f.size leaves. With 1024-byte units and a size of 2500 the steps are 1024,
// 1024 and 452; a fourth unit would give n = 0 and stop the loop. A list too short for the size
// gives fewer bytes than f.size, and size 0 gives an empty string.
std::string bytes_of(const tos_file& f) {
  std::string out;
  // The unit size of the image in memory, read once and used for every unit of the file.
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
  // The catalogue is read again on each call, so the result shows whatever the import just before
  // has stored.
  catalogue_probe p;
  p.dir_import();
  std::vector<std::pair<std::string, std::string>> out;
  for (const tos_file& f : p.files) out.emplace_back(f.name, bytes_of(f));
  return out;
}

// Imports tape through "-open" into the state as it stands; returns stdout.
std::string import(const temp_dir& d, const std::string& tape, const std::string& name = "t.tap") {
  // The tape is written to disk first because command_open works on a path; exec is the "-open"
  // entry point, so the file must pass tape recognition before it is read, unlike the direct
  // open_tap calls below.
  std::string p = d.write(name, tape);
  command_open o;
  return captured([&] { o.exec(p); });
}

// A tape of exactly n bytes whose blocks are all headers with no data, so
// importing it stores nothing and prints nothing.
std::string filler_tape(long n) {
  // Each block takes body + 2 bytes: the length word, then a flag, body - 2 zero bytes and a
  // checksum. For example n = 163840 gives bodies 65535, 65535 and 32764, which ends exactly at
  // zero. Zero payload bytes read as a type-0 header of length 0 with no data after it, so nothing
  // is stored. n = 0 gives an empty tape.
  std::string t;
  while (n > 0) {
    long body = std::min<long>(65535, n - 2);
    // A remainder of 1 to 20 bytes could hold only a broken or short header block. Taking 21 off
    // this body leaves a remainder of 22 to 41 bytes, which is enough for a complete header block.
    // For example n = 65550 first gives body 65535 with 13 left, so body becomes 65514 and the
    // last block takes the remaining 34 bytes.
    if (n - (body + 2) > 0 && n - (body + 2) < 21) body -= 21;  // leave room for a last header
    t += tap::block(0x00, std::string(static_cast<std::size_t>(body - 2), '\0'));
    n -= body + 2;
  }
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// Recognition

TEST_F(Tap, RecognisedByItsEndingAndABlockChainThatEndsWithTheFile) {
  // A two-block tape (header, then data) whose chain ends exactly at the end of the file; most
  // rows use it so that only the file name decides.
  const std::string sound = tap::header(3, "x", 2, 0, 0) + tap::data("ab");
  struct row {
    std::string name, content;
    // 1 means recognised, 0 means refused, and -1 means no file is written, so is_tap sees a
    // missing path and must give 0.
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
  // One command_open serves every row; each row writes its own file before asking is_tap about it.
  command_open o;
  for (const row& r : rows) {
    std::string p = (dir.path / r.name).string();
    if (r.want >= 0) dir.write(r.name, r.content);
    EXPECT_EQ(o.is_tap(p), r.want < 0 ? 0 : r.want) << r.name;
  }
  // A folder has size 0 by its status, but it is no tape.
  fs::create_directory(dir.path / "folder.tap");
  // The folder's reported size of 0 would pass as an empty tape if the size alone decided, so this
  // checks that a folder is refused anyway.
  EXPECT_EQ(o.is_tap((dir.path / "folder.tap").string()), 0);
}

// The last two blocks are a header block holding only a type byte and an empty block, so the tape
// also ends on blocks that store nothing.
TEST_F(Tap, EveryCutOfATapeIsSafe) {
  // open_tap called directly on each prefix of a tape: a cut inside a block
  // ends the import with one line, and nothing is read outside the block
  // (the sanitizer build checks that).
  const std::string tape = tap::header(0, "p", 4, 1, 4) + tap::data("prog") + tap::data("raw") +
                           tap::header(3, "c", 2, 0, 0) + tap::data("cd") + tap::block(0x00, "\x03") +
                           tap::raw_block("");
  // The single line that a cut inside a block must give, as the last text printed.
  const std::string cut = "E : block too long. I'm impressed...\n";
  // Block boundaries are found by walking the length words. The first header block takes 2 + 19 =
  // 21 bytes, so 21 is the first entry.
  std::vector<std::size_t> ends;  // block boundaries
  for (std::size_t at = 0; at < tape.size();)
    ends.push_back(at += 2 + static_cast<unsigned char>(tape[at]) + 256u * static_cast<unsigned char>(tape[at + 1]));
  // Every prefix length is tried, from one byte up to the whole tape. The image is reloaded each
  // time, so the files from one prefix never remain for the next.
  for (std::size_t n = 1; n <= tape.size(); ++n) {
    load_into_image("tos140");
    std::string p = dir.write("cut.tap", tape.substr(0, n));
    command_open o;
    std::string out = captured([&] { o.open_tap(p); });
    // A cut at a boundary is a shorter but whole tape and must not print the cut line. Any other
    // cut must print it, and it must be the last text of the output.
    const bool boundary = std::find(ends.begin(), ends.end(), n) != ends.end();
    const std::size_t at = out.find(cut);
    if (boundary) {
      EXPECT_EQ(at, std::string::npos) << n << "\n" << out;
    } else {
      EXPECT_EQ(at, out.size() - cut.size()) << n << "\n" << out;
    }
  }
  // After the loop the disk holds the whole tape's import: the program "p", the headerless "raw"
  // and the code file "c". The short header and the empty block add nothing.
  EXPECT_EQ(disk_files().size(), 3u);
}

// x.tape fails on its name. y.tap has the right ending, but its chain leaves the stray byte "z"
// after the last block, so it is not a tape either and both are reported as unknown.
TEST_F(Tap, UnrecognisedFileIsUnknownType) {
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
  // A data block's length word counts the flag and the checksum too, so 1024 bytes of data give
  // 1026.
  ASSERT_EQ(tap::data(raw).substr(0, 2), tap::le16(1026));
  std::string out = import(dir, tape);
  // There is no disk in memory, so the new140 lines come first. Names from a header are padded to
  // ten characters, while a headerless block is shown as DATA0000 without padding.
  EXPECT_EQ(out, new140 +
                     "o : File «hello     » was imported\n"
                     "o : File «screen    » was imported\n"
                     "o : File «DATA0000» was imported\n");
  auto files = disk_files();
  ASSERT_EQ(files.size(), 3u);
  // Names on disk are lower case, and the headerless block is listed first.
  EXPECT_EQ(files[0].first, "data0000");
  // A headerless block becomes CODE with a 5-byte TOS header: type 3, length 1024 (00 04) and
  // start 0xFC00, which is 65536 - 1024.
  EXPECT_EQ(files[0].second, std::string("\x03\x00\x04\x00\xfc", 5) + raw);
  EXPECT_EQ(files[1].first, "hello");
  // A program's 7-byte TOS header holds type 0, then the line (10), the length (100) and the
  // header's parameter 2 (100). The order differs from the 5-byte header, where the length comes
  // before the start.
  EXPECT_EQ(files[1].second, std::string("\x00\x0a\x00\x64\x00\x64\x00", 7) + prog);
  EXPECT_EQ(files[2].first, "screen");
  EXPECT_EQ(files[2].second, std::string("\x03\x00\x1b\x00\x40", 5) + screen);
  EXPECT_EQ(files[2].second.size(), 6917u);
  EXPECT_EQ(command::current_format.name, "tos140");
  // A disk that an import creates gets a name beginning with diskimage_tos140_.
  EXPECT_EQ(command::last_name.rfind("diskimage_tos140_", 0), 0u);
}

// Each row starts without a disk, so every import prints the new140 lines and has a tos140 disk of
// its own.
TEST_F(Tap, ImportPairsEachDataBlockWithTheHeaderJustBeforeIt) {
  struct row {
    const char* what;
    std::string tape;
    std::string lines;  // after the -new lines
    // An empty data block gives start 0 because 65536 - 0 wraps to 0 in 16 bits. A "0:" prefix
    // stores the file as "in", in folder 0.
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
    command::reset_run_state();
    EXPECT_EQ(import(dir, r.tape), new140 + r.lines) << r.what;
    EXPECT_EQ(disk_files(), r.files) << r.what;
  }
}

// Each name clash takes the next counter, starting at 000.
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
  // The three "hello" files become hello, hello.000 and hello.001.
  for (int i = 0; i < 3; ++i) add(0, "hello", std::string(1, 'a' + i) + "z", i ? "hello.00" + std::to_string(i - 1) : "hello");
  add(3, "code.tap", "c1", "code.tap");
  add(3, "code.tap", "c2", "code.000");
  for (int i = 0; i < 3; ++i) add(3, "game.bin", "g" + std::to_string(i), i ? "game.00" + std::to_string(i - 1) : "game.bin");
  // A headerless 5-byte block after them gets start 0xFFFB (65531).
  tape += tap::data("after");
  files.emplace_back("data0000", bytes({3, 5, 0, 0xFB, 0xFF}) + "after");
  std::string lines = new140;
  // The printed names are the tape's padded names, not the numbered names stored on disk.
  for (const char* zx : {"hello     ", "hello     ", "hello     ", "code.tap  ", "code.tap  ", "game.bin  ",
                         "game.bin  ", "game.bin  ", "DATA0000"})
    lines += std::string("o : File «") + zx + "» was imported\n";
  EXPECT_EQ(import(dir, tape), lines);
  // disk_files gives the reader's order, so this comparison holds only while that order sorts
  // these names as std::sort does.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(disk_files(), files);
}

// ---------------------------------------------------------------------------
// Import: damaged tapes

TEST_F(Tap, ImportReportsDamagedBlocksAndKeepsWhatItCan) {
  const std::string ok1 = tap::data("one"), ok2 = tap::header(3, "two", 3, 0, 0) + tap::data("two");
  std::string bad_sum = tap::data("three");
  // Byte 4 of the block is the second data byte ("h"), so flipping one bit there breaks only the
  // checksum.
  bad_sum[4] ^= 1;
  // Each row shows which errors stop the import and which skip one block and go on. A bad checksum
  // or a custom flag ends the import, so "never" and the later "two" are not stored. An empty
  // block leaves the pending header in place, and a refused name skips only that file.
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

// The first tail is half a length word; the second announces 200 bytes and holds 3. In both cases
// the good block is already stored before the cut line.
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
  // Each 60000-byte block needs 60005 bytes, or 59 units, with its TOS header. Two of them use 118
  // units, a third would need 177 of the 140, so it is refused, and the 10-byte "small" still
  // fits.
  load_into_image("tos140");  // 140 units of 1024 bytes
  std::string tape = tap::data(std::string(60000, 'a')) + tap::data(std::string(60000, 'b')) +
                     tap::data(std::string(60000, 'c')) + tap::data("small");
  EXPECT_EQ(import(dir, tape),
            "o : File «DATA0000» was imported\no : File «DATA0000» was imported\n"
            "E : disk full.\no : File «DATA0000» was imported\n");
  auto files = disk_files();
  ASSERT_EQ(files.size(), 3u);
  // substr(5) skips the CODE header and leaves the data alone.
  EXPECT_EQ(files[2].second.substr(5), "small");
}

namespace {

// Whole runs on tapes whose blocks are shorter or longer than their headers
// say: what the tape holds is kept up to the header's length, what is lost
// is said, and no other file of the run's folder changes.

std::string h5(int type, int len, int start) { return std::string(1, static_cast<char>(type)) + tap::le16(len) + tap::le16(start); }
// The 7-byte TOS header of a program puts start before length, the reverse of h5. The third word
// is the header's parameter 2, or the length when the header is cut before it.
std::string h7(int start, int len, int bass) {
  return std::string(1, '\0') + tap::le16(start) + tap::le16(len) + tap::le16(bass);
}

// One whole run per case, shown under its label, with the import lines and the files that the
// export must write.
struct tape_case {
  std::string label;
  std::string tape;
  std::string lines;                                        // of the import
  std::vector<std::pair<std::string, std::string>> files;  // display name, bytes, in list order
};
// GoogleTest calls this to name a failing case by its label instead of printing the tape's bytes.
void PrintTo(const tape_case& c, std::ostream* os) { *os << c.label; }

class ShortTapeBlocks : public ::testing::TestWithParam<tape_case> {};

// The files are exported after the import, so the test checks what reached the disk and not only
// what was printed. exported builds the expected lines from c.files and fills made with the files
// that expect_files then requires.
TEST_P(ShortTapeBlocks, KeepWhatTheTapeHolds) {
  const tape_case& c = GetParam();
  const files_t in = {{"t.tap", c.tape}};
  run_result r = run_kelpix({"-open", "t.tap", "-export", "out"}, in);
  files_t made;
  EXPECT_EQ(r.out, "C : open\n" + new140 + c.lines + exported(c.files, made) + "\n");
  expect_files(r, in, made);
}

// In the cut-header cases only whole fields are used. For example, 12 bytes give the type, the
// name and one byte of length, so the data block's own length (3) is used. A missing parameter 2
// becomes the length. A short header replaces a full one that was still waiting for its data.
const std::string too_short = "E : header block too short.\n";
// In the length_word_at_byte_65535 case, a block of 65531 bytes takes 2 + 1 + 65531 + 1 = 65535
// bytes, so the next length word starts at byte 65535.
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
        tape_case{"data_one_byte_longer_than_header", tap::header(3, "long", 10, 0x8000, 0) + tap::data(tap::pattern(11)),
                  "E : data block of " + laquo + "long      " + raquo +
                      " holds 11 bytes, its header says 10; the last 1 are left out.\n" + imported("long      "),
                  {{"long", h5(3, 10, 0x8000) + tap::pattern(10)}}},
        // The second length word starts at byte 65535 of the tape, where
        // its high byte lies past the first 65536 bytes.
        tape_case{"length_word_at_byte_65535", tap::data(tap::pattern(65531)) + tap::data(tap::pattern(300, 1)),
                  imported("DATA0000") + imported("DATA0000"),
                  {{"data0000", h5(3, 65531, 5) + tap::pattern(65531)},
                   {"data0000.000", h5(3, 300, 65236) + tap::pattern(300, 1)}}},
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
  // Only the tape's size chooses the format when there is no disk. At 655360 bytes or more nothing
  // is created and no name is set.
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
    std::string tape = filler_tape(r.size);
    // filler_tape must give the exact size, or the limit being tested would not be reached.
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
  EXPECT_NE(r.out.find("C : open\no : File «inside    » was imported\nC : info\n"), std::string::npos) << r.out;
  // The size of 8 is the 5-byte CODE header plus "abc". Side 0, read after this, is still empty.
  EXPECT_NE(r.out.find("      0:      inside     8        0        0   04 \no : 0 folders and 1 files.\nC : side"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("o : side changed to 0\nC : info\no : Image format   : tos140ds"), std::string::npos);
  EXPECT_NE(r.out.rfind("o : 0 folders and 0 files.\n"), std::string::npos);

  // A tape too long for any new disk is still read into a disk in memory,
  // to its end, as far as there is room: nine blocks fit, each later one
  // is refused.
  struct row {
    // For example 700000 bytes give ten full blocks and one last block, 11 in all, so 2 are
    // refused. 16777216 bytes give 256 blocks (247 refused), and 16841511 bytes give 257 (248
    // refused).
    std::size_t size;
    int refused;
  } rows[] = {{700000, 2}, {16777216, 247}, {16841511, 248}};
  for (const row& r : rows) {
    command::reset_run_state();
    load_into_image("tos620");
    // The disk in memory keeps this name through the import, which shows that no new disk is made,
    // however long the tape.
    command::last_name = "mine.img";
    std::string tape;
    // A full block takes 65537 bytes with its length word, flag and checksum. One is added only
    // while room remains after it for a last block of at least 4 bytes.
    for (int i = 0; tape.size() + 65537 + 4 <= r.size; ++i)
      tape += tap::data(std::string(65533, static_cast<char>('a' + i % 26)));
    // The last block takes whatever is left, which makes the tape exactly r.size bytes long.
    tape += tap::data(std::string(r.size - tape.size() - 4, 'z'));
    ASSERT_EQ(tape.size(), r.size);
    std::string want;
    // Nine 65538-byte files fill the tos620 disk, and every later block meets a full disk.
    for (int i = 0; i < 9; ++i) want += "o : File «DATA0000» was imported\n";
    for (int i = 0; i < r.refused; ++i) want += "E : disk full.\n";
    EXPECT_EQ(import(dir, tape), want) << r.size;
    EXPECT_EQ(disk_files().size(), 9u) << r.size;
    EXPECT_EQ(command::current_format.name, "tos620") << r.size;
    EXPECT_EQ(command::last_name, "mine.img") << r.size;
  }
}
