// Tape files written: the header each file gets or keeps, the files that
// are refused or damaged, and tapes that an independent reader and this
// tool's own import take back.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "containers/command_saveas.h"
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

std::string export_tap(const temp_dir& d, const std::string& name = "out.tap") {
  command_saveas s;
  std::string p = (d.path / name).string();
  return captured([&] { s.save_tap(p); });
}

// Stores a file on the current side of the disk in memory.
void put_file(const std::string& typed, const std::string& data) {
  ASSERT_EQ(command::image.create_file(*command::os_to_internal(typed),
                                       reinterpret_cast<const unsigned char*>(data.data()),
                                       static_cast<long>(data.size())),
            1)
      << typed;
}

}  // namespace

TEST_F(Tap, ExportWritesTheWorkedHeaderBytes) {
  load_into_image("tos140");
  std::string notes = tap::pattern(300, 5);
  notes[0] = 5;
  put_file("notes.txt", notes);
  EXPECT_EQ(export_tap(dir), "o : File «notes.txt» exported.\nTAP file «" + (dir.path / "out.tap").string() +
                                 "» created.\n");
  std::string t = dir.read("out.tap");
  ASSERT_EQ(t.size(), 21u + 2 + 1 + 300 + 1);
  EXPECT_EQ(t.substr(0, 24), std::string("\x13\x00\x00\x03notes.txt \x2c\x01\xd4\xfe\x00\x80\x91\x2e\x01\xff", 24));
  EXPECT_EQ(t.substr(24, 300), notes);
  EXPECT_EQ(static_cast<unsigned char>(t.back()), tap::xor_of("\xff" + notes));
}

TEST_F(Tap, ExportRefusesEmptyAndOverlongFilesAndKeepsHeaderlessOnesWhole) {
  load_into_image("tos140");
  put_file("empty", "");
  put_file("fake", std::string("\x01" "abcdREST", 9));  // first byte 1, no valid header: kept whole
  put_file("short", std::string("\x00\x01\x02", 3));   // too short for the header it announces
  put_file("program.bas", std::string("\x00\x0a\x00\x02\x00\x02\x00" "PR", 9));
  put_file("big", std::string(65534, 'b'));               // one byte too many for a block
  put_file("fits", std::string(65533, 'f'));
  command::image.mkdir(*command::os_to_internal("sub.dir"));
  put_file("1:deep", "in a folder");

  std::string out = export_tap(dir);
  const std::string path = (dir.path / "out.tap").string();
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
  EXPECT_EQ(blocks[0].payload, tap::header_payload(3, "deep", 11, 65525, 32768));
  EXPECT_EQ(blocks[2].payload, tap::header_payload(3, "fake", 9, 65527, 32768));
  EXPECT_EQ(blocks[3].payload, std::string("\x01" "abcdREST", 9));
  EXPECT_EQ(blocks[5].payload, std::string(65533, 'f'));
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
  const std::string f304 = bytes({4, 0x10, 0}) + tap::pattern(301);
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
    tape += tap::block(0x00, r.zx) + tap::data(r.data);
  }
  to_disk.insert(to_disk.end(), {"-saveas", "t.tap"});
  run_result a = run_kelpix(to_disk, in);
  EXPECT_EQ(a.files["t.tap"], tape);

  const files_t tape_in = {{"t.tap", a.files["t.tap"]}};
  run_result b = run_kelpix(to_host, tape_in);
  expect_files(b, tape_in, back);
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
  put_file("head.bas", bytes({0, 10, 0, 0, 0, 0, 0x80}));  // start 10, length 0, vars at 32768
  put_file("six.bas", bytes({0, 10, 0, 0, 0, 0}));
  EXPECT_EQ(export_tap(dir), "o : File «head.bas» exported.\no : File «six.bas» exported.\nTAP file «" +
                                 (dir.path / "out.tap").string() + "» created.\n");
  const std::string t = dir.read("out.tap");
  bool ok = false;
  auto blocks = tap::parse(t, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].payload, tap::header_payload(0, "head.bas", 0, 10, 32768));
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
  auto blocks = tap::parse(dir.read("out.tap"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].payload, std::string(256, '\x07'));
}

// A file of nonzero size whose units are gone is damaged, not empty.
TEST(TapExport, FileWithoutUnitsIsDamaged) {
  fixture_disk d("tos140");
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
  expect_files(r, in, {{"t.tap", tap::header(3, "ok.bin", 3, 65533, 32768) + tap::data("\x05" "ab")}});
}

TEST_F(Tap, ExportTakesTheCurrentSideAndReportsAnUncreatableTarget) {
  // Only the current side is exported; an empty side gives an empty tape.
  run_result r = run_kelpix({"-new", "tos140ds", "-open", "a.tap", "-side", "1", "-saveas", "s1.tap", "-side", "0",
                             "-saveas", "s0.tap", "-saveas", "no/such/x.tap"},
                            {{"a.tap", tap::header(3, "zero", 1, 0, 0) + tap::data("0")}});
  ASSERT_EQ(r.files.count("s1.tap"), 1u);
  EXPECT_EQ(r.files["s1.tap"], "");
  EXPECT_EQ(r.files["s0.tap"], tap::header(3, "zero", 1, 0, 32768) + tap::data("0"));
  EXPECT_NE(r.out.find("C : saveas\nTAP file «s1.tap» created.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("C : saveas\nE : Cannot create file no/such/x.tap\n\n"), std::string::npos) << r.out;

  // A side without a catalogue: an empty tape and the closing line.
  command::reset_run_state();
  load_into_image("tos140");
  std::memset(command::image.img, 0xE5, 32);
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
  EXPECT_EQ(r.files["out.tap"], want);
  // The second import goes into the disk in memory, beside the first files.
  EXPECT_NE(r.out.find("o : File «aprog     » was imported\no : File «data0000  » was imported\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.files["again.tap"].size(), 2 * want.size());
}

TEST_F(Tap, IndependentReaderListsEveryExportedBlockAsPassing) {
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
  dir.write("prog.asm", "\torg 32768\n\tld a,1\n\tld b,2\n\tret\n");
  run_capture("cd '" + dir.path.string() + "' && pasmo --tap prog.asm prog.tap >/dev/null 2>&1");
  const std::string tape = dir.read("prog.tap");
  ASSERT_EQ(tape.size(), 21u + 9u);
  run_result r = run_kelpix({"-open", "prog.tap", "-read", "prog.tap", "out.bin"}, {{"prog.tap", tape}});
  EXPECT_NE(r.out.find("o : File \xC2\xABprog.tap  \xC2\xBB was imported\n"), std::string::npos) << r.out;
  // Type, length and start from the header block; the bytes from the data block.
  EXPECT_EQ(r.files["out.bin"], std::string("\x03\x05\x00\x00\x80", 5) + tape.substr(24, 5));
}
