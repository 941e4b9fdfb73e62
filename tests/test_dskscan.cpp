// "-dskscan": the structure report of DSK and EDSK files, end to end.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <regex>

#include "core/command.h"
#include "support/dsk_fixture.h"
#include "support/e2e.h"
#include "support/host_tools.h"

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
    EXPECT_EQ(scan(blank_file(c.edsk, c.C, c.H)), wrap(want));
  }
}

TEST(Dskscan, BlockThreeOfANewDiskGivesTheExampleLines) {
  const std::string out = scan(blank_file(false, 40, 1));
  const std::string block3 =
      "\nTrack  3:\n"
      "  size: 4096, trk:  3, side: 0, sector size:  256, GAP: 0x2a, filler: 0xe5, sectors: 16\n"
      "    Sector ID:   0, trk:  3, side: 0, size:  256, data size:  256\n"
      "    Sector ID:   1, trk:  3, side: 0, size:  256, data size:  256\n";
  EXPECT_NE(out.find(block3), std::string::npos);
  EXPECT_EQ(out.find("[!]"), std::string::npos);
}

// The ends of a run before the walk: no file, no signature, empty file.
TEST(Dskscan, MissingFileBadSignatureAndEmptyFileEndBeforeTheWalk) {
  run_result r = run_kelpix({"-dskscan", "missing file.dsk"});
  EXPECT_EQ(r.out, wrap("\n" + rule_info + "\n\nE : Cannot open file \xC2\xABmissing file.dsk\xC2\xBB\n\n"));

  std::string bad = blank_file(false, 40, 1);
  bad[3] = 'x';
  EXPECT_EQ(scan(bad), wrap("\n" + rule_info + "\n\nFile name : a.dsk\nFormat    : Unknown.\n\n"));
  EXPECT_EQ(scan(""), wrap("\n" + rule_info + "\n\nFile name : a.dsk\nFormat    : Unknown.\n\n"));
}

TEST(Dskscan, CreatorEndsAfterFourteenBytesOrAtAZero) {
  // A creator of 14 bytes has no terminator; a zero ends it early.
  std::string f = dsk_head(0, 1, 0x1100, "ABCDEFGHIJKLMN");
  EXPECT_EQ(scan(f), wrap(head("a.dsk", "DSK", "ABCDEFGHIJKLMN", 1, 0) + "\n"));
  f = dsk_head(255, 0, 0x1100, std::string("AB\0CD", 5));
  EXPECT_EQ(scan(f), wrap(head("a.dsk", "DSK", "AB", 0, 255) + "\n"));
}

// Files that end too early count the blocks still expected, not cylinders.
TEST(Dskscan, EarlyEndOfFileCountsTheBlocksStillExpected) {
  EXPECT_EQ(scan(dsk_head(40, 1, 0x1100)), wrap(head("a.dsk", "DSK", "KELPIX v0.1", 1, 40) + eof_tail(40)));

  std::string ds = blank_file(false, 40, 2);
  ds.resize(256 + 50 * 4352 + 100);
  std::string want = head("a.dsk", "DSK", "KELPIX v0.1", 2, 40);
  for (int i = 0; i < 50; ++i) want += tos_block_report(i, i / 2, i % 2);
  EXPECT_EQ(scan(ds), wrap(want + eof_tail(30)));

  // Data cut short inside the last block is not reported by itself.
  std::string last = blank_file(true, 2, 1);
  last.resize(last.size() - 1000);
  EXPECT_EQ(scan(last), wrap(head("a.dsk", "EDSK", "KELPIX v0.1", 1, 2) + tos_block_report(0, 0, 0) +
                             tos_block_report(1, 1, 0) + "\n"));
}

TEST(Dskscan, BadBlockSignatureEndsTheWalk) {
  std::string f = blank_file(false, 3, 1);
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
TEST(Dskscan, TrackSizeOf256OrLessIsReportedAndWalkedSafely) {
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
TEST(Dskscan, SizeCodesAndFieldsKeepTheirWidths) {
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
TEST(Dskscan, TrackDataLongerThanTheBufferIsConsumed) {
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
  const std::string first = blank_file(false, 2, 1);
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

TEST(Dskscan, TakesExactlyOneParameter) {
  run_result r = run_kelpix({"-dskscan"});
  EXPECT_EQ(r.out, "C : dskscan\nE : this command requires 1 parameter(s). Got 0. Skipped.\n\n");
}

// More than 29 sectors: the block holds 29 entries, only those are listed
// and summed; the bytes behind the block (an earlier track's data) are not.
TEST(Dskscan, OnlyTwentyNineSectorEntriesAreListedAndSummed) {
  track_block t;
  t.count = 40;
  for (int k = 0; k < 29; ++k) t.list.push_back({0, 0, k, 1, 256});
  // Block 0's data would be read as entries 29.. if the walk went past 29.
  std::string f = dsk_head(2, 1, 256 + 4096) + tos_block(0, 0).info() + std::string(4096, '\x07') +
                  t.info() + std::string(4096, '\0');
  std::string want = head("a.dsk", "DSK", "KELPIX v0.1", 1, 2) + tos_block_report(0, 0, 0) + track_head(1) +
                     "  size: 4096, trk:  0, side: 0, sector size:  256, GAP: 0x2a, filler: 0xe5, sectors: 40\n";
  for (int k = 0; k < 29; ++k)
    want += fmt("    Sector ID: %3d, trk:  0, side: 0, size:  256, data size:  256\n", k);
  want += "o :     [!] header size != calculated size : 4096 / 7424\n\n";
  EXPECT_EQ(scan(f), wrap(want));
}

// Codes from 24 on name sizes past 32 bits: shown exactly, as a power of two
// once past 62 bits; a sum that reaches 2^63 is shown as a bound.
TEST(Dskscan, HugeSizeCodesPrintWithoutOverflow) {
  struct c_ {
    std::vector<int> codes;
    std::string sizes;  // the listed sizes, blank-separated
    std::string sum;
  } cases[] = {
      {{24}, "2147483648", "2147483648"},
      {{24, 24, 24}, "2147483648 2147483648 2147483648", "6442450944"},
      {{55}, "4611686018427387904", "4611686018427387904"},
      {{55, 55}, "4611686018427387904 4611686018427387904", "2^63 or more"},
      {{56, 1}, "2^63  256", "2^63 or more"},
      {{255}, "2^262", "2^63 or more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizes);
    track_block t;
    t.size_code = c.codes[0];
    t.count = static_cast<int>(c.codes.size());
    for (int code : c.codes) t.list.push_back({0, 0, 1, code, 0});
    const std::string out = scan(dsk_head(1, 1, 0x1100) + t.info() + std::string(4096, '\0'));
    std::string sizes;
    for (std::size_t p = 0; (p = out.find(", size: ", p)) != std::string::npos; p += 8)
      sizes += (sizes.empty() ? "" : " ") + out.substr(p + 8, out.find(',', p + 8) - p - 8);
    EXPECT_EQ(sizes, c.sizes);
    const std::string first = c.codes[0] + 7 <= 62 ? std::to_string(1ll << (c.codes[0] + 7))
                                                   : "2^" + std::to_string(c.codes[0] + 7);
    EXPECT_NE(out.find(", sector size: " + first + ", GAP"), std::string::npos);
    EXPECT_NE(out.find("o :     [!] header size != calculated size : 4096 / " + c.sum + "\n\n\n"),
              std::string::npos)
        << out;
  }
}

// EDSK entry 0: the file stores no block for that track; the walk reads
// nothing for it and takes the next stored block as the next track.
TEST(Dskscan, EdskTrackOfSizeZeroIsNotStored) {
  std::string f = disk_info(edsk_sig, "KELPIX v0.1", 3, 1, 0, {0x11, 0, 0x11}) + tos_block(0, 0).info() +
                  std::string(4096, 'a') + tos_block(2, 0).info() + std::string(4096, 'c');
  EXPECT_EQ(scan(f), wrap(head("a.dsk", "EDSK", "KELPIX v0.1", 1, 3) + tos_block_report(0, 0, 0) + track_head(1) +
                          "  size: 0, not stored (size table entry 0)\n" + tos_block_report(2, 2, 0) + "\n"));
}

// The EDSK size table covers 204 blocks; the walk ends there with a line.
TEST(Dskscan, EdskWalkEndsWhereTheSizeTableEnds) {
  for (auto [tracks, sides] : {std::pair{205, 1}, std::pair{255, 255}}) {
    SCOPED_TRACE(tracks * sides);
    track_block t;
    t.count = 0;
    std::string f = disk_info(edsk_sig, "X", tracks, sides, 0, std::vector<int>(204, 1));
    for (int i = 0; i < 210; ++i) f += t.info();
    std::string want = head("a.dsk", "EDSK", "X", sides, tracks);
    for (int i = 0; i < 204; ++i)
      want += track_head(i) +
              "  size: 0, trk:  0, side: 0, sector size:  256, GAP: 0x2a, filler: 0xe5, sectors: 0\n";
    want += "\nE : [!] EDSK size table ends after 204 tracks. (" + std::to_string(tracks * sides - 204) +
            " more not shown)\n\n";
    EXPECT_EQ(scan(f), wrap(want));
  }
  // A file that ended inside block 203 reports the end of file instead.
  track_block t;
  t.count = 0;
  std::vector<int> table(204, 1);
  table[203] = 2;
  std::string f = disk_info(edsk_sig, "X", 206, 1, 0, table);
  for (int i = 0; i < 204; ++i) f += t.info();
  const std::string out = scan(f);
  const std::string tail = track_head(203) +
                           "  size: 256, trk:  0, side: 0, sector size:  256, GAP: 0x2a, filler: 0xe5, "
                           "sectors: 0\no :     [!] header size != calculated size : 256 / 0\n" +
                           eof_tail(2) + "\n";
  EXPECT_TRUE(out.ends_with(tail)) << out.substr(out.size() - 300);
}

// ---------------------------------------------------------------------------
// Cross-check with libdsk's tools on the same files.

namespace {

// (cylinder, head, sector, size) of every listed sector, in order.
std::vector<std::string> our_sectors(const std::string& report) {
  std::vector<std::string> v;
  static const std::regex re(R"(Sector ID: +(\d+), trk: +(\d+), side: (\d+), size: +(\d+),)");
  for (std::sregex_iterator it(report.begin(), report.end(), re), end; it != end; ++it)
    v.push_back((*it)[2].str() + "/" + (*it)[3].str() + "/" + (*it)[1].str() + "/" + (*it)[4].str());
  return v;
}
std::vector<std::string> libdsk_sectors(const std::string& out) {
  std::vector<std::string> v;
  static const std::regex re(R"(Cyl (\d+) +Head (\d+)(?:<!>)? +Sec +(\d+) size +(\d+))");
  for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it)
    v.push_back(std::to_string(std::stoi((*it)[1])) + "/" + (*it)[2].str() + "/" + (*it)[3].str() + "/" +
                (*it)[4].str());
  return v;
}
std::string field(const std::string& out, const std::string& label) {
  std::smatch m;
  if (std::regex_search(out, m, std::regex(label + ": *([^\n]*)"))) return m[1];
  return "";
}

// A disk in the common 9 x 512 layout with sector IDs from 0xC1, and one
// track of mixed sizes.
std::string mixed_edsk() {
  const int C = 12;
  std::vector<int> table;
  std::string body;
  for (int c = 0; c < C; ++c) {
    track_block t;
    t.track = c;
    t.size_code = 2;
    t.gap = 0x4E;
    int data = 0;
    if (c == 5) {
      t.count = 4;
      for (int k = 0; k < 4; ++k) t.list.push_back({c, 0, 1 + k, k, 128 << k});
      data = 128 + 256 + 512 + 1024;
    } else {
      t.count = 9;
      for (int k = 0; k < 9; ++k) t.list.push_back({c, 0, 0xC1 + k, 2, 512});
      data = 9 * 512;
    }
    data = (data + 255) / 256 * 256;
    table.push_back(1 + data / 256);
    body += t.info() + std::string(data, '\xE5');
  }
  return disk_info(edsk_sig, "KELPIX v0.1", C, 1, 0, table) + body;
}

}  // namespace

TEST(Dskscan, AgreesWithLibdsk) {
  if (!have_tool("dskscan") || !have_tool("dskid")) GTEST_SKIP() << "libdsk tools not installed";
  const temp_dir dir;
  struct c_ {
    std::string name, file;
  } cases[] = {{"tos.dsk", blank_file(false, 40, 1)},
               {"tos.edsk", blank_file(true, 40, 1)},
               {"tos620.dsk", blank_file(false, 80, 2)},
               {"mixed.dsk", mixed_edsk()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.file);
    run_result r = run_kelpix({"-dskscan", "a.dsk"}, {{"a.dsk", c.file}});
    ASSERT_EQ(r.out.find("E : "), std::string::npos);

    const std::vector<std::string> ours = our_sectors(r.out);
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, libdsk_sectors(run_capture("dskscan '" + path + "' 2>/dev/null")));

    const std::string id = run_capture("dskid '" + path + "' 2>/dev/null");
    const bool edsk = r.out.find("Format    : EDSK\n") != std::string::npos;
    EXPECT_NE(field(id, "Driver").find(edsk ? "Extended" : "CPCEMU"), std::string::npos) << id;
    EXPECT_NE(r.out.find("Sides     : " + field(id, "Heads") + "\n"), std::string::npos) << id;
    const std::string track0 = r.out.substr(r.out.find("Track  0:"));
    EXPECT_NE(track0.find("sectors: " + field(id, "Sectors") + "\n"), std::string::npos) << id;
    EXPECT_NE(track0.find("sector size: " + pad_left(field(id, "Sector size"), 4) + ","), std::string::npos) << id;
  }
}
