// DSK and EDSK files: the bytes the writer puts in them, the geometry the
// reader takes from the header, and files as other tools lay them out,
// whose sectors are placed by their IDs and whose other tracks are read as
// stored and named.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "containers/command_open.h"
#include "core/command.h"
#include "support/capture.h"
#include "support/bytes.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/param_name.h"
#include "support/texts.h"

namespace {

// --- the writer, and the geometry the header gives ----------------------------

TEST(Dsk, WriterPutsTheDocumentedHeaderAndTrackBytes) {
  run_result r = run_kelpix({"-new", "tos620", "-saveas", "a.dsk", "-saveas", "b.edsk"});
  const std::string& dsk = r.files["a.dsk"];
  const std::string& edsk = r.files["b.dsk"];
  ASSERT_EQ(dsk.size(), 696576u);
  ASSERT_EQ(edsk.size(), 696576u);
  EXPECT_EQ(dsk.substr(0, 34), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n");
  EXPECT_EQ(edsk.substr(0, 34), "EXTENDED CPC DSK File\r\nDisk-Info\r\n");
  for (const std::string* f : {&dsk, &edsk}) {
    EXPECT_EQ(f->substr(0x22, 14), std::string("KELPIX v0.1\0\0\0", 14));
    EXPECT_EQ(f->substr(0x30, 2), bytes({80, 2}));
  }
  EXPECT_EQ(dsk.substr(0x32, 206), le16(0x1100) + std::string(204, '\0'));
  EXPECT_EQ(edsk.substr(0x32, 206), std::string(2, '\0') + std::string(160, '\x11') + std::string(44, '\0'));
  // Block 3 is cylinder 1, head 1: the head shows in the track block only.
  std::string tib = dsk.substr(256 + 3 * 4352, 256);
  std::string expect = std::string("Track-Info\r\n\0\0\0\0", 16) + bytes({1, 1, 1, 2, 1, 16, 0x2A, 0xE5});
  for (int k = 0; k < 16; ++k) expect += bytes({1, 0, k, 1, 0, 0, 0, 1});
  expect += std::string(256 - expect.size(), '\0');
  EXPECT_EQ(tib, expect);
}

TEST(Dsk, EdskEndingIsWrittenAsDsk) {
  struct c {
    std::string typed, written;
  };
  for (const c& k : {c{"x.edsk", "x.dsk"}, c{"xedsk", "xdsk"}, c{"edsk", "dsk"}}) {
    run_result r = run_kelpix({"-new", "tos4", "-saveas", k.typed});
    EXPECT_NE(r.out.find("o : current image saved as " + k.written + "\n"), std::string::npos) << r.out;
    ASSERT_EQ(r.files.count(k.written), 1u) << k.typed;
    EXPECT_EQ(r.files[k.written].substr(0, 8), "EXTENDED");
  }
}

TEST(Dsk, GeometryComesFromTheHeaderProduct) {
  fixture_disk ds = busy_disk("tos140ds");
  fixture_disk one = busy_disk("tos620");
  // 80 x 1 and 40 x 2 are both tos140ds, 160 x 1 is tos620.
  run_result r = run_kelpix(
      {"-open", "a.dsk", "-info", "-open", "b.dsk", "-info", "-open", "c.dsk", "-saveas", "c.img"},
      {{"a.dsk", dsk_file(ds, false, 80, 1)}, {"b.dsk", dsk_file(ds, true, 40, 2)},
       {"c.dsk", dsk_file(one, false, 160, 1)}});
  EXPECT_EQ(r.out.find("E : "), std::string::npos) << r.out;
  std::size_t first = r.out.find("o : Image format   : tos140ds");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(r.out.find("o : Image format   : tos140ds", first + 1), std::string::npos);
  EXPECT_TRUE(r.files["c.img"] == one.img());
}

TEST(Dsk, HeaderDecidesTheFormatAndAnUnknownProductChangesNothing) {
  fixture_disk small = busy_disk("tos140");
  // A tos140-sized file whose header claims tos620: the 36 blocks after the
  // system area are read, the rest stays formatted.
  run_result r = run_kelpix({"-open", "a.dsk", "-saveas", "b.img"}, {{"a.dsk", dsk_file(small, false, 80, 2)}});
  EXPECT_EQ(r.out, out_of({"C : open", "o : Opened file a.dsk", "C : saveas", "o : current image saved as b.img", ""}));
  std::string expect = small.img() + std::string(655360 - 163840, '\xE5');
  EXPECT_TRUE(r.files["b.img"] == expect);

  // A header whose product is no format's size changes nothing.
  fixture_disk keep = busy_disk("tos4");
  for (auto [c, h] : {std::pair{3, 1}, std::pair{0, 0}, std::pair{255, 255}}) {
    run_result bad = run_kelpix({"-open", "k.img", "-open", "x.dsk", "-saveas", "k2.img"},
                                {{"k.img", keep.img()}, {"x.dsk", dsk_file(small, false, c, h)}});
    EXPECT_NE(bad.out.find("E : cannot find valid format for file x.dsk\n"), std::string::npos) << bad.out;
    EXPECT_TRUE(bad.files["k2.img"] == keep.img());
  }
}


// --- files as other tools lay them out ----------------------------------------

// A disk the tool made, with files over most of its tracks, in the forms
// the cases start from.
struct tool_disk {
  files_t host;  // the files on it, by name
  std::string dsk, edsk, img;
};

const tool_disk& made_disk() {
  static const tool_disk d = [] {
    tool_disk t;
    t.host = {{"a.bin", noise(60000, 1)}, {"b.bin", noise(45000, 2)}, {"c.bin", noise(30000, 3)}};
    run_result r = run_kelpix({"-new", "tos140", "-rename", "users", "-write", "a.bin", "-write", "b.bin", "-write",
                               "c.bin", "-saveas", "d.dsk", "-saveas", "e.edsk", "-saveas", "t.img"},
                              t.host);
    t.dsk = r.files["d.dsk"];
    t.edsk = r.files["e.dsk"];
    t.img = r.files["t.img"];
    return t;
  }();
  return d;
}

// Offsets in a DSK or EDSK file of the tool's layout: block i, its sector
// list entry j, its data.
std::size_t block_at(int i) { return 256 + 4352 * static_cast<std::size_t>(i); }
std::size_t entry_at(int i, int j) { return block_at(i) + 0x18 + 8 * static_cast<std::size_t>(j); }
std::size_t data_at(int i) { return block_at(i) + 0x100; }

// Block i's sectors stored from its r-th on, as a drive meets them when the
// read starts there: list entries and data alike.
void rotate(std::string& f, int i, int r) {
  const std::string list = f.substr(entry_at(i, 0), 16 * 8), data = f.substr(data_at(i), 4096);
  for (int j = 0; j < 16; ++j) {
    const std::size_t from = static_cast<std::size_t>((j + r) % 16);
    f.replace(entry_at(i, j), 8, list.substr(8 * from, 8));
    f.replace(data_at(i) + 256 * static_cast<std::size_t>(j), 256, data.substr(256 * from, 256));
  }
}

// New IDs for block i's list entries, in list order; the data stay.
void set_ids(std::string& f, int i, const std::vector<int>& ids) {
  for (std::size_t j = 0; j < ids.size(); ++j) put8(f, entry_at(i, static_cast<int>(j)) + 2, ids[j]);
}

std::vector<int> ids_from(int first, int step) {
  std::vector<int> v;
  for (int j = 0; j < 16; ++j) v.push_back(first + step * j);
  return v;
}

struct layout_case {
  std::string label;
  bool edsk;
  std::function<void(std::string&)> change;  // of the file the tool wrote
  std::string report;                        // the line -open prints first, if any
};
void PrintTo(const layout_case& c, std::ostream* os) { *os << c.label; }

class ForeignLayout : public ::testing::TestWithParam<layout_case> {};

// Every sector lands where the tool's own file has it: the disk saved as IMG
// is the tool's IMG and every file comes out as it went in.
TEST_P(ForeignLayout, ReadsAsTheToolsOwnFile) {
  const layout_case& c = GetParam();
  const tool_disk& d = made_disk();
  std::string file = c.edsk ? d.edsk : d.dsk;
  ASSERT_EQ(file.size(), 174336u);
  c.change(file);
  const files_t in = {{"in.dsk", file}};
  run_result r = run_kelpix({"-open", "in.dsk", "-export", "out", "-saveas", "back.img"}, in);
  files_t made = {{"back.img", d.img}};
  EXPECT_EQ(r.out, "C : open\n" + c.report + "o : Opened file in.dsk\n" + exported(d.host, made) +
                       "C : saveas\no : current image saved as back.img\n\n");
  expect_files(r, in, made);
}

std::vector<layout_case> layout_cases() {
  auto rotated = [](std::string& f) {
    for (int i = 0; i < 40; ++i) rotate(f, i, i % 16);
  };
  auto from_one = [](std::string& f) {
    for (int i = 0; i < 40; ++i) set_ids(f, i, ids_from(1, 1));
  };
  // Track 5: 8 sectors of 512 bytes; track 7: IDs 0 to 14 and 16; track 8:
  // one sector of size code 2. Each lists its IDs backwards, so a reader
  // that sorted them would scramble the data, which stay as stored.
  auto foreign = [](std::string& f) {
    put8(f, block_at(5) + 0x14, 2);
    put8(f, block_at(5) + 0x15, 8);
    for (int j = 0; j < 16; ++j) f.replace(entry_at(5, j), 8, std::string(8, '\0'));
    for (int j = 0; j < 8; ++j) f.replace(entry_at(5, j), 8, bytes({5, 0, 8 - j, 2, 0, 0, 0, 2}));
    std::vector<int> gap = ids_from(15, -1);
    gap[0] = 16;  // 16, 14, 13, ... 0: no 15
    set_ids(f, 7, gap);
    set_ids(f, 8, ids_from(15, -1));
    put8(f, entry_at(8, 3) + 3, 2);
    rotate(f, 20, 3);  // the other tracks are still placed by their IDs
  };
  // Track 10: IDs 0 to 14, then 14 again; track 30: 15 down to 0 with 3 in
  // the place of 9. Sixteen sectors cannot be placed by such IDs: both
  // tracks stay as stored, and a reader that placed them anyway would put
  // two sectors in one place and none in another.
  auto repeated = [](std::string& f) {
    std::vector<int> twice = ids_from(0, 1);
    twice[15] = 14;
    set_ids(f, 10, twice);
    std::vector<int> none_9 = ids_from(15, -1);
    none_9[6] = 3;
    set_ids(f, 30, none_9);
  };
  const std::string report = "E : tracks of in.dsk that are not TOS tracks, read as stored: 5, 7-8\n";
  std::vector<layout_case> v;
  for (bool edsk : {false, true}) {
    const std::string form = edsk ? "edsk_" : "dsk_";
    v.push_back({form + "as_written", edsk, [](std::string&) {}, ""});
    v.push_back({form + "rotated_on_every_track", edsk, rotated, ""});
    v.push_back({form + "ids_1_to_16", edsk, from_one, ""});
    v.push_back({form + "ids_1_to_16_rotated", edsk,
                 [=](std::string& f) {
                   from_one(f);
                   rotated(f);
                 },
                 ""});
    v.push_back({form + "foreign_tracks", edsk, foreign, report});
    v.push_back({form + "repeated_ids", edsk, repeated,
                 "E : tracks of in.dsk that are not TOS tracks, read as stored: 10, 30\n"});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignLayout, ::testing::ValuesIn(layout_cases()),
                         [](const auto& info) { return info.param.label; });

// A double-sided file as other tools may store it: the tool writes none, so
// it is built from the layout, every sector of both sides different, and
// each block of head 1 stores its sectors from another one on. The disk in
// memory must be the one the blocks describe, on both sides.
struct two_sided_case {
  std::string name, format;
  bool edsk;
  friend void PrintTo(const two_sided_case& c, std::ostream* os) { *os << c.name; }
};

class DoubleSidedLayout : public ::testing::TestWithParam<two_sided_case> {};

TEST_P(DoubleSidedLayout, EveryBlockOfBothHeadsIsPlacedByItsIds) {
  const two_sided_case& c = GetParam();
  fixture_disk d(c.format, "TWOHEADS");
  for (int s = 0; s < 2; ++s) d.put(32, noise(d.side[s].size() - 32, 10 + s), s);
  if (d.fmt.system) d.system = noise(d.system.size(), 9);
  std::string file = dsk_file(d, c.edsk);
  ASSERT_EQ(d.fmt.dsk_heads, 2);
  for (int cyl = 0; cyl < d.fmt.dsk_cylinders; ++cyl) rotate(file, 2 * cyl + 1, 1 + cyl % 15);
  temp_dir tmp;
  const std::string p = tmp.write("in.dsk", file);
  command::reset_run_state();
  EXPECT_EQ(captured([&] { command_open().exec(p); }), "o : Opened file " + p + "\n");
  EXPECT_EQ(command::current_format.name, c.format);
  for (int s = 0; s < 2; ++s)
    EXPECT_TRUE(side_bytes(s).substr(0, d.side[s].size()) == d.side[s]) << "side " << s;
  if (d.fmt.system) {
    EXPECT_TRUE(system_area() == d.system);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DoubleSidedLayout,
                         ::testing::Values(two_sided_case{"tos140ds_dsk", "tos140ds", false},
                                           two_sided_case{"tos140ds_edsk", "tos140ds", true},
                                           two_sided_case{"tos4ds_dsk", "tos4ds", false}),
                         row_name());

}  // namespace
