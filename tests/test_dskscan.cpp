// "-dskscan": the structure report of DSK and EDSK files, end to end.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/dsk_fixture.h"
#include "support/e2e.h"

using namespace dskfx;

namespace {

const std::string rule_info = "----====    dskinfo    ====----";
const std::string rule_track = "----====   trackinfo   ====----";

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  char b[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(b, sizeof b, f, ap);
  va_end(ap);
  return b;
}

// The report up to and including the trackinfo rule.
std::string head(const std::string& name, const std::string& form, const std::string& creator,
                 int sides, int tracks) {
  return "\n" + rule_info + "\n\nFile name : " + name + "\nFormat    : " + form +
         "\nCreator   : " + creator + "\nSides     : " + std::to_string(sides) +
         "\nTracks    : " + std::to_string(tracks) + "\n\n" + rule_track + "\n";
}

std::string track_head(int i) { return fmt("\nTrack %2d:\n", i); }

// Block i of a file this tool writes, as the report shows it.
std::string tos_block_report(int i, int c, int h) {
  std::string s = track_head(i) +
                  fmt("  size: 4096, trk: %2d, side: %d, sector size:  256, GAP: 0x2a, "
                      "filler: 0xe5, sectors: 16\n",
                      c, h);
  for (int k = 0; k < 16; ++k)
    s += fmt("    Sector ID: %3d, trk: %2d, side: 0, size:  256, data size:  256\n", k, c);
  return s;
}

const std::string eof_tail(int more) {
  return "\nE : [EOF!] No more tracks to read. (should be " + std::to_string(more) + " more)\n\n";
}
const std::string sig_tail = "\n\nE : DSK internal error. Track size doesn't match.\n\n";

// The stdout of one "-dskscan a.dsk" run: the echo, the report, the shell's last line.
std::string scan(const std::string& file) {
  run_result r = run_kelpix({"-dskscan", "a.dsk"}, {{"a.dsk", file}});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, banner);
  EXPECT_EQ(r.files.size(), 1u) << "the report writes no file";
  return r.out;
}
std::string wrap(const std::string& report) { return "C : dskscan\n" + report + "\n"; }

std::string dsk_head(int tracks, int sides, int track_size, const std::string& creator = "KELPIX v0.1") {
  return disk_info(dsk_sig, creator, tracks, sides, track_size);
}

}  // namespace

// Files in the form that "-saveas" writes: every block and sector listed,
// no size warning, one empty line at the end.
TEST(Dskscan, ReportsFilesOfThisTool) {
  struct c_ {
    bool edsk;
    int C, H;
  } cases[] = {{false, 40, 1}, {true, 40, 1}, {false, 80, 2}, {true, 42, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.edsk) + " " + std::to_string(c.C) + "x" + std::to_string(c.H));
    std::string want = head("a.dsk", c.edsk ? "EDSK" : "DSK", "KELPIX v0.1", c.H, c.C);
    int i = 0;
    for (int cyl = 0; cyl < c.C; ++cyl)
      for (int h = 0; h < c.H; ++h) want += tos_block_report(i++, cyl, h);
    want += "\n";
    EXPECT_EQ(scan(tos_file(c.edsk, c.C, c.H)), wrap(want));
  }
}

TEST(Dskscan, ExampleLinesOfBlockThree) {
  const std::string out = scan(tos_file(false, 40, 1));
  const std::string block3 =
      "\nTrack  3:\n"
      "  size: 4096, trk:  3, side: 0, sector size:  256, GAP: 0x2a, filler: 0xe5, sectors: 16\n"
      "    Sector ID:   0, trk:  3, side: 0, size:  256, data size:  256\n"
      "    Sector ID:   1, trk:  3, side: 0, size:  256, data size:  256\n";
  EXPECT_NE(out.find(block3), std::string::npos);
  EXPECT_EQ(out.find("[!]"), std::string::npos);
}

// The ends of a run before the walk: no file, no signature, empty file.
TEST(Dskscan, EarlyEnds) {
  run_result r = run_kelpix({"-dskscan", "missing file.dsk"});
  EXPECT_EQ(r.out, wrap("\n" + rule_info + "\n\nE : Cannot open file \xC2\xABmissing file.dsk\xC2\xBB\n\n"));

  std::string bad = tos_file(false, 40, 1);
  bad[3] = 'x';
  EXPECT_EQ(scan(bad), wrap("\n" + rule_info + "\n\nFile name : a.dsk\nFormat    : Unknown.\n\n"));
  EXPECT_EQ(scan(""), wrap("\n" + rule_info + "\n\nFile name : a.dsk\nFormat    : Unknown.\n\n"));
}

TEST(Dskscan, HeaderFields) {
  // A creator of 14 bytes has no terminator; a zero ends it early.
  std::string f = dsk_head(0, 1, 0x1100, "ABCDEFGHIJKLMN");
  EXPECT_EQ(scan(f), wrap(head("a.dsk", "DSK", "ABCDEFGHIJKLMN", 1, 0) + "\n"));
  f = dsk_head(255, 0, 0x1100, std::string("AB\0CD", 5));
  EXPECT_EQ(scan(f), wrap(head("a.dsk", "DSK", "AB", 0, 255) + "\n"));
}

// Files that end too early count the blocks still expected, not cylinders.
TEST(Dskscan, EndOfFileCounts) {
  EXPECT_EQ(scan(dsk_head(40, 1, 0x1100)), wrap(head("a.dsk", "DSK", "KELPIX v0.1", 1, 40) + eof_tail(40)));

  std::string ds = tos_file(false, 40, 2);
  ds.resize(256 + 50 * 4352 + 100);
  std::string want = head("a.dsk", "DSK", "KELPIX v0.1", 2, 40);
  for (int i = 0; i < 50; ++i) want += tos_block_report(i, i / 2, i % 2);
  EXPECT_EQ(scan(ds), wrap(want + eof_tail(30)));

  // Data cut short inside the last block is not reported by itself.
  std::string last = tos_file(true, 2, 1);
  last.resize(last.size() - 1000);
  EXPECT_EQ(scan(last), wrap(head("a.dsk", "EDSK", "KELPIX v0.1", 1, 2) + tos_block_report(0, 0, 0) +
                             tos_block_report(1, 1, 0) + "\n"));
}

TEST(Dskscan, BadBlockSignature) {
  std::string f = tos_file(false, 3, 1);
  f[256 + 4352 + 5] = '?';  // block 1
  EXPECT_EQ(scan(f), wrap(head("a.dsk", "DSK", "KELPIX v0.1", 1, 3) + tos_block_report(0, 0, 0) + sig_tail));
  // A wrong stated size lands the walk off the next block.
  std::string g = dsk_head(2, 1, 0x1000) + tos_block(0, 0).info() + std::string(4096, 'x') +
                  tos_block(1, 0).info() + std::string(4096, 'x');
  const std::string want = head("a.dsk", "DSK", "KELPIX v0.1", 1, 2) + track_head(0) +
                           "  size: 3840, trk:  0, side: 0, sector size:  256, GAP: 0x2a, filler: "
                           "0xe5, sectors: 16\n";
  const std::string out = scan(g);
  EXPECT_EQ(out.rfind("C : dskscan\n" + want, 0), 0u) << out;
  EXPECT_NE(out.find("o :     [!] header size != calculated size : 3840 / 4096\n" + sig_tail), std::string::npos);
}

// track_size 256: size 0, nothing consumed, the next block follows directly.
// Below 256: a negative size, nothing read, the next pass ends the walk.
TEST(Dskscan, SmallTrackSizes) {
  track_block t = tos_block(0, 0);
  track_block empty;
  empty.count = 0;
  empty.track = 1;
  std::string f = dsk_head(3, 1, 256) + t.info() + empty.info() + t.info();
  std::string want = head("a.dsk", "DSK", "KELPIX v0.1", 1, 3);
  want += tos_block_report(0, 0, 0);
  want.replace(want.find("size: 4096"), 10, "size: 0");
  want += "o :     [!] header size != calculated size : 0 / 4096\n";
  want += track_head(1) +
          "  size: 0, trk:  1, side: 0, sector size:  256, GAP: 0x2a, filler: 0xe5, sectors: 0\n";
  want += tos_block_report(2, 0, 0);
  want.replace(want.rfind("size: 4096"), 10, "size: 0");
  want += "o :     [!] header size != calculated size : 0 / 4096\n\n";
  EXPECT_EQ(scan(f), wrap(want));

  std::string g = dsk_head(2, 1, 100) + t.info() + std::string(4096, 'x') + t.info();
  std::string want2 = head("a.dsk", "DSK", "KELPIX v0.1", 1, 2) + tos_block_report(0, 0, 0);
  want2.replace(want2.find("size: 4096"), 10, "size: -156");
  want2 += "o :     [!] header size != calculated size : -156 / 4096\n" + eof_tail(1);
  EXPECT_EQ(scan(g), wrap(want2));
}

TEST(Dskscan, NoSectorsGivesWarning) {
  track_block t;
  t.count = 0;
  std::string f = dsk_head(1, 1, 0x1100) + t.info() + std::string(4096, '\0');
  EXPECT_EQ(scan(f), wrap(head("a.dsk", "DSK", "KELPIX v0.1", 1, 1) + track_head(0) +
                          "  size: 4096, trk:  0, side: 0, sector size:  256, GAP: 0x2a, filler: "
                          "0xe5, sectors: 0\no :     [!] header size != calculated size : 4096 / 0\n\n"));
}

// Size codes 0, 6 and 7 (128 with a leading blank, 16384 wider than its field),
// and the widths and hex fields of both lines.
TEST(Dskscan, SizeCodesAndFields) {
  track_block t;
  t.track = 7;
  t.side = 1;
  t.size_code = 0;
  t.gap = 5;
  t.filler = 0;
  t.count = 3;
  t.list = {{7, 1, 193, 0, 128}, {12, 1, 2, 6, 8192}, {255, 9, 3, 7, 65535}};
  const int stated = 128 + 8192 + 16384;
  std::vector<int> table = {1 + 97};  // 24832: more than the 24704 listed
  std::string f = disk_info(edsk_sig, "T", 1, 1, 0, table) + t.info() + std::string(stated + 256, 'd');
  EXPECT_EQ(scan(f),
            wrap(head("a.dsk", "EDSK", "T", 1, 1) + track_head(0) +
                 "  size: 24832, trk:  7, side: 1, sector size:  128, GAP: 0x05, filler: 0x00, sectors: 3\n"
                 "    Sector ID: 193, trk:  7, side: 1, size:  128, data size:  128\n"
                 "    Sector ID:   2, trk: 12, side: 1, size: 8192, data size: 8192\n"
                 "    Sector ID:   3, trk: 255, side: 9, size: 16384, data size: 65535\n"
                 "o :     [!] header size != calculated size : 24832 / 24704\n\n"));
}

// Data longer than the buffer's track area is consumed and the walk goes on.
TEST(Dskscan, LongTrackData) {
  track_block big;
  big.size_code = 6;
  big.count = 3;
  big.list = {{0, 0, 1, 6, 8192}, {0, 0, 2, 6, 8192}, {0, 0, 3, 6, 8192}};
  const int data = 3 * 8192;  // 24576 > 16128
  const track_block small = tos_block(1, 0);
  const std::string line0 =
      "  size: 24576, trk:  0, side: 0, sector size: 8192, GAP: 0x2a, filler: 0xe5, sectors: 3\n"
      "    Sector ID:   1, trk:  0, side: 0, size: 8192, data size: 8192\n"
      "    Sector ID:   2, trk:  0, side: 0, size: 8192, data size: 8192\n"
      "    Sector ID:   3, trk:  0, side: 0, size: 8192, data size: 8192\n";
  std::string tail = tos_block_report(1, 1, 0);
  // DSK: one track_size for both blocks, so the small one shows the warning.
  std::string dsk = dsk_head(2, 1, 256 + data) + big.info() + std::string(data, 'a') + small.info() +
                    std::string(data, 'b');
  std::string want = head("a.dsk", "DSK", "KELPIX v0.1", 1, 2) + track_head(0) + line0 + tail;
  want.replace(want.rfind("size: 4096"), 10, "size: 24576");
  EXPECT_EQ(scan(dsk), wrap(want + "o :     [!] header size != calculated size : 24576 / 4096\n\n"));

  std::string edsk = disk_info(edsk_sig, "KELPIX v0.1", 2, 1, 0, {1 + data / 256, 0x11}) + big.info() +
                     std::string(data, 'a') + small.info() + std::string(4096, 'b');
  EXPECT_EQ(scan(edsk), wrap(head("a.dsk", "EDSK", "KELPIX v0.1", 1, 2) + track_head(0) + line0 + tail + "\n"));

  // The largest stated sizes, 65279 (DSK) and 65024 (EDSK), in a file that holds them.
  std::string d2 = dsk_head(2, 1, 0xFFFF) + big.info() + std::string(65279, 'a') + small.info();
  EXPECT_NE(scan(d2).find(track_head(1)), std::string::npos);
  std::string e2 = disk_info(edsk_sig, "", 2, 1, 0, {255, 0x11}) + big.info() + std::string(65024, 'a') +
                   small.info() + std::string(4096, 'b');
  const std::string out = scan(e2);
  EXPECT_NE(out.find("size: 65024,"), std::string::npos);
  EXPECT_NE(out.find(tail + "\n"), std::string::npos);
}

// The header read of a run overwrites only what it reads: a short file
// completes its signature from the run before it.
TEST(Dskscan, TwoRunsShareTheBuffer) {
  const std::string first = tos_file(false, 2, 1);
  run_result r = run_kelpix({"-dskscan", "a.dsk", "-dskscan", "b.dsk"},
                            {{"a.dsk", first}, {"b.dsk", first.substr(0, 20)}});
  const std::string one = head("a.dsk", "DSK", "KELPIX v0.1", 1, 2) + tos_block_report(0, 0, 0) +
                          tos_block_report(1, 1, 0) + "\n";
  const std::string two = head("b.dsk", "DSK", "KELPIX v0.1", 1, 2) + eof_tail(2);
  EXPECT_EQ(r.out, "C : dskscan\n" + one + "C : dskscan\n" + two + "\n");

  // A zero-byte file after a DSK run is the DSK header again.
  r = run_kelpix({"-dskscan", "a.dsk", "-dskscan", "e.dsk"}, {{"a.dsk", first}, {"e.dsk", ""}});
  EXPECT_EQ(r.out, "C : dskscan\n" + one + "C : dskscan\n" + head("e.dsk", "DSK", "KELPIX v0.1", 1, 2) +
                       eof_tail(2) + "\n");
}

TEST(Dskscan, ParameterCountAndHelp) {
  run_result r = run_kelpix({"-dskscan"});
  EXPECT_EQ(r.out, "C : dskscan\nE : this command requires 1 parameter(s). Got 0. Skipped.\n\n");
  r = run_kelpix({"-help"});
  EXPECT_NE(r.out.find(" -dskscan <filename>\n\tShows internal structure of a dsk image.\n"), std::string::npos);
}
