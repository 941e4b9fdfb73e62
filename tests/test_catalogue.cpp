// Catalogue editing (allocation, erase, mkdir, move) and the catalogue
// reader behind -info, on catalogues built byte by byte.
#include <gtest/gtest.h>

#include "core/catalogue.h"
#include "support/capture.h"
#include "support/fixtures.h"
#include "support/param_name.h"

namespace {

// Shorthand for the shared image that load_into_image fills.
tos_image& disk() { return command::image; }

// Builds the typed form "P:NAME.EXT", with no prefix for folder 0 and no dot for an empty
// extension, and converts it: key(3, "B", "COD") is "3:B.COD". The result is dereferenced
// unchecked, so the text must be one the conversion accepts.
std::string key(int parent, const std::string& name, const std::string& ext) {
  return *command::os_to_internal((parent ? std::to_string(parent) + ":" : "") + name +
                                  (ext.empty() ? "" : "." + ext));
}

// Each test starts from a formatted tos140 disk: the ANEWDISK volume header in entry 0 and every
// other entry 0xE5.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override { load_into_image("tos140"); }
  void TearDown() override { command::reset_run_state(); }
};

// --- allocation -----------------------------------------------------------

struct alloc_case {
  std::string name;
  std::string fmt;
  int side;  // the side written to
  long size;
  std::vector<std::string> records;  // expected records 1.. (32 bytes each); none: "disk full"
  friend void PrintTo(const alloc_case& r, std::ostream* os) { *os << r.name; }
};

class Allocation : public ::testing::TestWithParam<alloc_case> {
 protected:
  void TearDown() override { command::reset_run_state(); }
};

// Both ends are included: range(4, 19) is the 16 units of one tos140 extent.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int u = from; u <= to; ++u) v.push_back(u);
  return v;
}

// Writes c.size pattern bytes as F.BIN and checks the catalogue byte for byte: either the expected
// extents from entry 1 on, or a "disk full" line with the catalogue unchanged.
TEST_P(Allocation, WritesExtentsFirstFit) {
  const auto& c = GetParam();
  load_into_image(c.fmt);
  // set_side makes side 1 current, so catalogue_bytes and record_at read that side from here on.
  if (c.side) disk().set_side(c.side);
  const std::string side0 = side_bytes(0), before = catalogue_bytes();
  std::vector<unsigned char> data(static_cast<std::size_t>(c.size));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
  int made = -1;
  const std::string out = captured([&] { made = disk().create_file(key(0, "F", "BIN"), data.data(), c.size); });
  if (c.records.empty()) {
    EXPECT_EQ(made, 0);
    EXPECT_EQ(out, "E : disk full.\n");
    EXPECT_EQ(catalogue_bytes(), before);
    return;
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(out, "");
  for (std::size_t i = 0; i < c.records.size(); ++i) EXPECT_EQ(record_at(static_cast<int>(i) + 1), c.records[i]) << i;
  // The entry after the last expected extent must still be free, so no extra extent was written.
  EXPECT_EQ(record_at(static_cast<int>(c.records.size()) + 1)[0], '\xE5');
  // The data went into the listed units, the slack of the last unit is zero.
  std::string got;
  // Unit slots 16-31 of each expected extent are read until a zero byte, and each unit's whole au
  // is appended; for 300 bytes in a 1024-byte unit that is 300 data bytes and 724 zeros.
  for (std::size_t i = 0; i < c.records.size(); ++i)
    for (int b = 16; b < 32 && c.records[i][b]; ++b) {
      int u = static_cast<unsigned char>(c.records[i][b]);
      got.append(reinterpret_cast<char*>(disk().tos_au(u)), disk().get_au());
    }
  ASSERT_GE(got.size(), data.size());
  EXPECT_EQ(got.substr(0, data.size()), std::string(data.begin(), data.end()));
  EXPECT_EQ(got.substr(data.size()), std::string(got.size() - data.size(), '\0'));
  // Only checked for side 1, against the snapshot of side 0 taken before the write.
  if (c.side) {
    EXPECT_TRUE(side_bytes(0) == side0) << "side 0 untouched";
  }
}

// 140 units of 1024 bytes: units 4 to 143 in nine extents. tos4 offers the
// same range although its side holds 168 units.
std::vector<std::string> units_4_to_143() {
  // Eight full extents of 16 units (128 records, 16384 bytes each) cover units 4 to 131; the ninth
  // holds the remaining 12 units, 12288 bytes or 96 records, for 140 * 1024 bytes in all.
  std::vector<std::string> v;
  for (int part = 0; part < 8; ++part)
    v.push_back(record(0, "F", "BIN", part, 0, 128, range(4 + 16 * part, 19 + 16 * part)));
  v.push_back(record(0, "F", "BIN", 8, 0, 96, range(132, 143)));
  return v;
}

// Worked rows: 40000 bytes fill two extents (32768) and leave 7232, which is 29 started sectors
// (records 58, tail 64) in 8 units, 36-43. On tos620 a 16-unit extent holds 512 records, 65536
// bytes, so its units are 4096 bytes and start at 1; 5000 bytes is 20 sectors (records 40, tail
// 136) in units 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Allocation,
    ::testing::Values(
        alloc_case{"tos140_300_bytes", "tos140", 0, 300, {record(0, "F", "BIN", 0, 44, 4, {4})}},
        alloc_case{"tos140_one_sector", "tos140", 0, 256, {record(0, "F", "BIN", 0, 0, 2, {4})}},
        alloc_case{"tos140_one_unit", "tos140", 0, 1024, {record(0, "F", "BIN", 0, 0, 8, {4})}},
        alloc_case{"tos140_empty_file", "tos140", 0, 0, {record(0, "F", "BIN", 0, 0, 0, {})}},
        alloc_case{"tos140_one_full_extent", "tos140", 0, 16384, {record(0, "F", "BIN", 0, 0, 128, range(4, 19))}},
        alloc_case{"tos140_one_byte_past_an_extent", "tos140", 0, 16385,
                   {record(0, "F", "BIN", 0, 0, 128, range(4, 19)), record(0, "F", "BIN", 1, 1, 2, {20})}},
        alloc_case{"tos140_three_extents", "tos140", 0, 40000,
                   {record(0, "F", "BIN", 0, 0, 128, range(4, 19)), record(0, "F", "BIN", 1, 0, 128, range(20, 35)),
                    record(0, "F", "BIN", 2, 64, 58, range(36, 43))}},
        alloc_case{"tos140_whole_disk", "tos140", 0, 140 * 1024, units_4_to_143()},
        alloc_case{"tos620_two_large_units", "tos620", 0, 5000, {record(0, "F", "BIN", 0, 136, 40, {1, 2})}},
        alloc_case{"tos620_one_byte_past_an_extent", "tos620", 0, 65537,
                   {record(0, "F", "BIN", 0, 0, 512, range(1, 16)), record(0, "F", "BIN", 1, 1, 2, {17})}},
        alloc_case{"tos4_first_unit_is_4", "tos4", 0, 300, {record(0, "F", "BIN", 0, 44, 4, {4})}},
        alloc_case{"tos4_units_4_to_143", "tos4", 0, 140 * 1024, units_4_to_143()},
        alloc_case{"tos4_one_byte_more_is_disk_full", "tos4", 0, 140 * 1024 + 1, {}},
        alloc_case{"tos4ds_side1_units_4_to_143", "tos4ds", 1, 140 * 1024, units_4_to_143()},
        alloc_case{"tos4ds_side1_one_byte_more_is_disk_full", "tos4ds", 1, 140 * 1024 + 1, {}}),
    row_name());

// 140 KiB plus one byte exceeds units 4-143 of tos140. On tos620, 634880 bytes is exactly 155
// units of 4096: nine full extents take units 1-144 and entry 10 takes 145-155, so its eleventh
// slot, byte 26, holds 155, which is 0x9B. The buffer is one byte longer than the size passed.
TEST_F(Catalogue, DiskFullLeavesEverythingAsItWas) {
  std::vector<unsigned char> data(140 * 1024 + 1, 1);
  std::string before = catalogue_bytes();
  EXPECT_EQ(captured([&] { EXPECT_EQ(disk().create_file(key(0, "F", ""), data.data(), 140 * 1024 + 1), 0); }),
            "E : disk full.\n");
  EXPECT_EQ(catalogue_bytes(), before);

  load_into_image("tos620");
  std::vector<unsigned char> big(634881, 1);
  EXPECT_EQ(captured([&] { EXPECT_EQ(disk().create_file(key(0, "F", ""), big.data(), 634880), 1); }), "");
  EXPECT_EQ(record_at(10)[26], '\x9B') << "the last of units 1..155";
}

// A takes entry 1 and units 4-5; with unit 7 held by entry 3, B gets the next free entry, 2, and
// the first-fit units 6 and 8. 2000 bytes is eight started sectors: records 16, tail 2000 - 1792 =
// 208.
TEST_F(Catalogue, SecondFileTakesTheNextUnitsAndEntry) {
  std::vector<unsigned char> data(2000, 3);
  ASSERT_EQ(disk().create_file(key(0, "A", ""), data.data(), 2000), 1);
  put_record(3, record(0, "GAP", "", 0, 0, 2, {7}));  // unit 7 taken by a later entry
  ASSERT_EQ(disk().create_file(key(0, "B", ""), data.data(), 2000), 1);
  EXPECT_EQ(record_at(2), record(0, "B", "", 0, 208, 16, {6, 8}));
}

// Neither a folder's ID slot nor a leftover unit byte in an 0xE5 entry reserves a unit: the new
// file takes unit 4, in entry 2, the first free entry.
TEST_F(Catalogue, UnitsOfFoldersAndFreeEntriesDoNotCount) {
  put_record(1, record(0x80, "D", "DIR", 0, 0, 0, {4}));
  std::string freed(32, '\xE5');
  freed[16] = 5;
  put_record(2, freed);
  std::vector<unsigned char> data(10, 1);
  ASSERT_EQ(disk().create_file(key(0, "A", ""), data.data(), 10), 1);
  EXPECT_EQ(record_at(2)[16], '\x04');
}

// A key with extension DIR is refused with one error line. Entries 1-126 are then filled without
// units, leaving only entry 127; a 17 KiB file needs two extents, so it is refused whole with
// nothing written.
TEST_F(Catalogue, RefusesFolderKeysAndAFullCatalogue) {
  std::vector<unsigned char> data(10, 1);
  std::string before = catalogue_bytes();
  std::string out = captured([&] { EXPECT_EQ(disk().create_file(key(0, "X", "DIR"), data.data(), 10), 0); });
  EXPECT_EQ(out.rfind("E : ", 0), 0u);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_EQ(catalogue_bytes(), before);

  for (int i = 1; i < 127; ++i) put_record(i, record(0, "F" + std::to_string(i), "", 0, 0, 0, {}));
  before = catalogue_bytes();
  std::vector<unsigned char> two(17 * 1024, 1);  // needs two entries, one is free
  EXPECT_EQ(captured([&] { EXPECT_EQ(disk().create_file(key(0, "NEW", ""), two.data(), 17 * 1024), 0); }),
            "E : directory full.\n");
  EXPECT_EQ(catalogue_bytes(), before);
  EXPECT_EQ(record_at(0), volume_header("ANEWDISK")) << "entry 0 is never used";

  // Here the disk-full line is printed, although no entry is free either.
  command::reset_run_state();  // before any init: no free entry, unit size 0
  EXPECT_EQ(captured([&] { EXPECT_EQ(command::image.create_file(key(0, "A", ""), data.data(), 10), 0); }),
            "E : disk full.\n");
}

// --- erase ------------------------------------------------------------------

TEST_F(Catalogue, EraseFileFreesAllExtentsWhateverTheirMarks) {
  std::string hidden = record(0, "A", "BIN", 0, 0, 128, range(4, 19));
  hidden[10] = static_cast<char>(hidden[10] | 0x80);
  hidden[9] = static_cast<char>(hidden[9] | 0x80);
  put_record(1, hidden);
  put_record(2, record(0, "A", "BIN", 1, 0, 128, range(20, 35)));
  put_record(5, record(0, "A", "BIN", 2, 0, 2, {36}));
  put_record(6, record(1, "A", "BIN", 0, 0, 2, {37}));
  EXPECT_EQ(disk().erase_file(key(0, "A", "BIN")), 3);
  for (int i : {1, 2, 5}) EXPECT_EQ(record_at(i), std::string(32, '\xE5'));
  EXPECT_EQ(record_at(6)[0], 1);
  // Returns 0 once nothing matches.
  EXPECT_EQ(disk().erase(key(0, "A", "BIN")), 0);
}

// ONE (ID 1) holds F1 and TWO (ID 2); TWO holds F2 and the hidden HID (ID 3), which holds F3.
// Erasing ONE clears that whole tree, the hidden folder included, and returns 1; the root file
// ROOT in entry 5 stays.
TEST_F(Catalogue, EraseFolderTakesEverythingBelowIt) {
  put_record(1, record(0x80, "ONE", "DIR", 0, 0, 0, {1}));
  put_record(2, record(1, "F1", "", 0, 0, 2, {4}));
  put_record(3, record(0x81, "TWO", "DIR", 0, 0, 0, {2}));
  put_record(4, record(2, "F2", "", 0, 0, 2, {5}));
  put_record(5, record(0, "ROOT", "", 0, 0, 2, {6}));
  std::string hidden_sub = record(0x82, "HID", "DIR", 0, 0, 0, {3});
  hidden_sub[10] = static_cast<char>(hidden_sub[10] | 0x80);
  put_record(6, hidden_sub);
  put_record(7, record(3, "F3", "", 0, 0, 2, {7}));
  EXPECT_EQ(disk().erase(key(0, "ONE", "DIR")), 1);
  for (int i : {1, 2, 3, 4, 6, 7}) EXPECT_EQ(record_at(i)[0], '\xE5') << i;
  EXPECT_EQ(record_at(5)[0], 0);
  EXPECT_EQ(disk().erase(key(0, "ONE", "DIR")), 0) << "nothing left to match";
}

// A and B hold each other, yet the erase ends and clears both, along with X inside B.
TEST_F(Catalogue, EraseEndsOnCyclesAndNeverTouchesTheRootForIdZero) {
  put_record(1, record(0x82, "A", "DIR", 0, 0, 0, {1}));  // A (id 1) in B
  put_record(2, record(0x81, "B", "DIR", 0, 0, 0, {2}));  // B (id 2) in A
  put_record(3, record(2, "X", "", 0, 0, 2, {4}));
  EXPECT_EQ(disk().erase(key(2, "A", "DIR")), 1);
  for (int i : {1, 2, 3}) EXPECT_EQ(record_at(i)[0], '\xE5') << i;

  // A folder record with no unit has ID 0, the root's: erasing it clears only its own entry, not
  // the root file KEEP or the folder KEEPD.
  put_record(1, record(0x80, "Z", "DIR", 0, 0, 0, {}));  // a folder record without an ID
  put_record(2, record(0, "KEEP", "", 0, 0, 2, {4}));
  put_record(3, record(0x80, "KEEPD", "DIR", 0, 0, 0, {1}));
  EXPECT_NE(disk().erase(key(0, "Z", "DIR")), 0);
  EXPECT_EQ(record_at(1)[0], '\xE5');
  EXPECT_EQ(record_at(2)[0], 0);
  EXPECT_EQ(record_at(3)[0], '\x80');
}

// --- mkdir ------------------------------------------------------------------

TEST_F(Catalogue, MkdirGivesLowestFreeIds) {
  EXPECT_EQ(disk().mkdir(key(0, "GAMES", "")), 1);
  EXPECT_EQ(record_at(1), record(0x80, "GAMES", "DIR", 0, 0, 0, {1}));
  EXPECT_EQ(disk().mkdir(key(1, "SUB", "BAS")), 1);
  EXPECT_EQ(record_at(2), record(0x81, "SUB", "DIR", 0, 0, 0, {2}));
  EXPECT_EQ(disk().mkdir(key(0, "SUB", "")), 1) << "same name in another folder";
  EXPECT_EQ(disk().erase(key(0, "GAMES", "DIR")), 1);
  EXPECT_EQ(disk().mkdir(key(0, "NEXT", "")), 1);
  EXPECT_EQ(record_at(1), record(0x80, "NEXT", "DIR", 0, 0, 0, {1}));
}

struct mkdir_refusal {
  std::string name;
  std::string typed;
  std::string line;
  friend void PrintTo(const mkdir_refusal& r, std::ostream* os) { *os << r.name; }
};

// Reuses the Catalogue fixture, so every row starts from the formatted tos140 disk.
class MkdirRefusals : public Catalogue, public ::testing::WithParamInterface<mkdir_refusal> {};

// The catalogue holds folder GAMES (ID 1), file PONG with no extension and TEXT.TXT; each typed
// name must print exactly its line and leave the catalogue as it was.
TEST_P(MkdirRefusals, PrintsOneLineAndChangesNothing) {
  put_record(1, record(0x80, "GAMES", "DIR", 0, 0, 0, {1}));
  put_record(2, record(0, "PONG", "", 0, 0, 2, {4}));
  put_record(3, record(0, "TEXT", "TXT", 0, 0, 2, {5}));
  std::string before = catalogue_bytes();
  EXPECT_EQ(captured([&] { EXPECT_EQ(disk().mkdir(*command::os_to_internal(GetParam().typed)), 0); }),
            GetParam().line + "\n");
  EXPECT_EQ(catalogue_bytes(), before);
}

// "3:sub" names folder 3, which does not exist; "x.dir" is reported as parent ID 128.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkdirRefusals,
    ::testing::Values(mkdir_refusal{"folder_exists", "games", "E : Directory already exists."},
                      mkdir_refusal{"file_has_the_name", "pong", "E : Directory and file cannot share the name."},
                      mkdir_refusal{"parent_folder_missing", "3:sub", "E : Cannot find parent folder ( id = 3 )."},
                      mkdir_refusal{"folder_key_is_no_parent", "x.dir",
                                    "E : Cannot find parent folder ( id = 128 )."}),
    row_name());

// TEXT.TXT does not block a folder TEXT, whereas PONG, with no extension, does in the refusals.
// Folder IDs run from 1 to 15: once TEXT and D2-D15 take them all, LAST is refused and nothing
// changes.
TEST_F(Catalogue, MkdirBesideAFileWithAnExtensionWorksAndStopsAfterFifteenIds) {
  put_record(1, record(0, "TEXT", "TXT", 0, 0, 2, {5}));
  EXPECT_EQ(disk().mkdir(key(0, "TEXT", "")), 1);
  for (int i = 2; i <= 15; ++i) ASSERT_EQ(disk().mkdir(key(0, "D" + std::to_string(i), "")), 1);
  std::string before = catalogue_bytes();
  EXPECT_EQ(captured([] { EXPECT_EQ(disk().mkdir(key(0, "LAST", "")), 0); }), "E : cannot find free directory ID\n");
  EXPECT_EQ(catalogue_bytes(), before);
}

// --- move -------------------------------------------------------------------

TEST_F(Catalogue, MoveRenamesEveryExtentAndClearsMarks) {
  put_record(1, record(0x80, "GAMES", "DIR", 0, 0, 0, {3}));
  std::string a = record(0, "A", "BIN", 0, 0, 128, range(4, 19));
  a[10] = static_cast<char>(a[10] | 0x80);
  put_record(2, a);
  put_record(4, record(0, "A", "BIN", 1, 1, 2, {20}));
  EXPECT_EQ(disk().move(key(0, "A", "BIN"), key(3, "B", "COD")), 1);
  EXPECT_EQ(record_at(2), record(3, "B", "COD", 0, 0, 128, range(4, 19)));
  EXPECT_EQ(record_at(4), record(3, "B", "COD", 1, 1, 2, {20}));
}

struct move_refusal {
  std::string name, from, to, line;
  friend void PrintTo(const move_refusal& r, std::ostream* os) { *os << r.name; }
};

class MoveRefusals : public Catalogue, public ::testing::WithParamInterface<move_refusal> {};

// A.BIN and B.BIN sit in the root beside GAMES (ID 1); each refused move prints its one line and
// leaves every byte.
TEST_P(MoveRefusals, PrintsOneLineAndChangesNothing) {
  put_record(1, record(0x80, "GAMES", "DIR", 0, 0, 0, {1}));
  put_record(2, record(0, "A", "BIN", 0, 0, 2, {4}));
  put_record(3, record(0, "B", "BIN", 0, 0, 2, {5}));
  std::string before = catalogue_bytes();
  EXPECT_EQ(captured([&] {
              EXPECT_EQ(disk().move(*command::os_to_internal(GetParam().from), *command::os_to_internal(GetParam().to)), 0);
            }),
            GetParam().line + "\n");
  EXPECT_EQ(catalogue_bytes(), before);
}

// Moving a file onto its own name is reported as the target already existing.
INSTANTIATE_TEST_SUITE_P(Cases, MoveRefusals,
                         ::testing::Values(move_refusal{"source_missing", "c.bin", "d.bin", "E : file doesnt exists."},
                                           move_refusal{"target_exists", "a.bin", "b.bin", "E : file already exists."},
                                           move_refusal{"onto_itself", "a.bin", "a.bin", "E : file already exists."},
                                           move_refusal{"target_folder_missing", "a.bin", "4:a.bin",
                                                        "E : directory ID 4 doesn't exists."},
                                           move_refusal{"folder_key_parent_128", "games.dir", "other.dir",
                                                        "E : directory ID 128 doesn't exists."}),
                         row_name());

// GAMES (ID 5) and the read-only PONG.BAS both live in folder 2. The read-only bit does not hide
// PONG from file_exists. dir_exists by key needs the exact DIR extension and parent byte, as the
// raw 12-byte key with parent 2 shows. dir_exists by ID compares the low 8 bits, so 261 matches 5.
// ID 1 is the lowest unused and entry 3 the first free.
TEST_F(Catalogue, LookupsFindFilesFoldersIdsAndFreeEntriesAsStored) {
  put_record(1, record(0x82, "GAMES", "DIR", 0, 0, 0, {5}));
  std::string ro = record(2, "PONG", "BAS", 0, 0, 2, {4});
  ro[9] = static_cast<char>(ro[9] | 0x80);
  put_record(2, ro);
  EXPECT_EQ(disk().file_exists(key(2, "PONG", "BAS")), 1);
  EXPECT_EQ(disk().file_exists(key(0, "PONG", "BAS")), 0);
  EXPECT_EQ(disk().dir_exists(key(2, "GAMES", "BAS")), 0) << "the extension is compared as given";
  EXPECT_EQ(disk().dir_exists(std::string("\x02GAMES   DIR", 12)), 1);
  EXPECT_EQ(disk().dir_exists(key(0, "GAMES", "DIR")), 0);
  EXPECT_EQ(disk().dir_exists(5), 1);
  EXPECT_EQ(disk().dir_exists(5 + 256), 1) << "low 8 bits";
  EXPECT_EQ(disk().dir_exists(2), 0);
  EXPECT_EQ(disk().find_free_id(), 1u);
  EXPECT_EQ(disk().find_free_entry(), 3u);
}

// --- reader and -info -------------------------------------------------------

std::string run_info() {
  command_info info;
  return captured([&] { info.exec({}); });
}

// Sizes come from records and tail: HELLO.BAS, records 2 and tail 107, lists 107 bytes; README,
// records 4 and tail 44, lists 300. The read-only bit on HELLO is set by reading entry 1 back and
// rewriting it. Names print in lower case and units as two hex digits.
TEST_F(Catalogue, InfoPrintsTheWorkedExample) {
  put_record(0, volume_header("WORK"));
  put_record(1, record(0, "HELLO", "BAS", 0, 107, 2, {4}));
  put_record(2, record(0x80, "GAMES", "DIR", 0, 0, 0, {1}));
  std::string pong = record(1, "PONG", "COD", 0, 105, 2, {5});
  pong[10] = static_cast<char>(pong[10] | 0x80);
  put_record(3, pong);
  put_record(4, record(0, "README", "", 0, 44, 4, {6}));
  std::string hello = record_at(1);
  hello[9] = static_cast<char>(hello[9] | 0x80);
  put_record(1, hello);
  EXPECT_EQ(run_info(),
            "o : Image format   : tos140\n"
            "o : Tracks         : 40\n"
            "o : Image size     : 163840\n"
            "o : System         : on disk (first 4 sectors)\n"
            "o : Root directory : WORK    \n"
            "o : Directories (1 of 15)\n"
            "    id:name\t readonly  hidden\n"
            "    =============================\n"
            "     0:WORK    \n"
            "     \xE2\x94\x94" "1:GAMES   \t0\t0\n"
            "o : Files\n"
            "    dir:name          size readonly   hidden   au\n"
            "    ===============================================>\n"
            "      0:   hello.bas   107        1        0   04 \n"
            "      1:    pong.cod   105        0        1   05 \n"
            "      0:      readme   300        0        0   06 \n"
            "o : 1 folders and 3 files.\n");
}

// The reader merges extents with the same name and folder in part order, wherever they sit, and
// skips zero unit bytes (30, 0, 31 gives 30, 31). It sorts by name, then folder, so the all-blank
// name comes before ".bas" since a blank is below a dot. BIG in folder 2 is two full extents of
// 16384 plus a last with tail 100. dir_import returns 0.
TEST_F(Catalogue, ReaderJoinsExtentsAndSortsByNameThenFolder) {
  put_record(1, record(2, "BIG", "", 2, 100, 2, {30, 0, 31}));
  put_record(2, record(1, "BIG", "", 0, 0, 128, {10, 11}));
  put_record(3, record(2, "BIG", "", 0, 0, 128, {20, 21}));
  put_record(4, record(2, "BIG", "", 1, 0, 128, {22}));
  put_record(5, record(0, "A B", "C", 0, 0, 0, {}));
  put_record(6, record(0, "", "BAS", 0, 0, 2, {40}));
  put_record(7, record(0, "", "", 0, 0, 2, {41}));
  put_record(8, record(0, "ONE", "", 0, 1, 1, {42}));  // the tail counted per 128-byte record
  catalogue_probe p;
  EXPECT_EQ(p.dir_import(), 0);
  std::vector<std::tuple<int, std::string, std::vector<unsigned char>, int>> got;
  for (const tos_file& f : p.files) got.emplace_back(f.parentID, f.name, f.au, f.size);
  using V = std::vector<unsigned char>;
  std::vector<std::tuple<int, std::string, std::vector<unsigned char>, int>> want = {
      {0, std::string(12, ' '), V{41}, 256},
      {0, "        .bas", V{40}, 256},
      {0, "a b.c", V{}, 0},
      {1, "big", V{10, 11}, 16384},
      {2, "big", V{20, 21, 22, 30, 31}, 32768 + 100},
      {0, "one", V{42}, 1},
  };
  EXPECT_EQ(got, want);
}

// The DIR extension alone makes a folder: FILEDIR, with parent byte 0x05, lacks the 0x80 flag yet
// is listed with parent 5. ODD, whose last extension byte has its top bit set, is a file whose
// parentID keeps the raw byte 0x80. The two top bits on ZED's extension read as hidden and
// read-only.
TEST_F(Catalogue, ReaderTakesARecordForAFolderByItsDirExtensionAlone) {
  std::string ro_dir = record(0x80, "ZED", "DIR", 0, 0, 0, {2});
  ro_dir[9] = static_cast<char>(ro_dir[9] | 0x80);
  ro_dir[10] = static_cast<char>(ro_dir[10] | 0x80);
  put_record(1, ro_dir);
  put_record(2, record(0x80, "ALPHA", "DIR", 0, 0, 0, {1}));
  put_record(3, record(0x05, "FILEDIR", "DIR", 0, 0, 0, {3}));  // a file record named .DIR is a folder
  std::string not_dir = record(0x80, "ODD", "DIR", 0, 0, 2, {4});
  not_dir[11] = static_cast<char>(not_dir[11] | 0x80);  // DI\xD2 is no folder
  put_record(4, not_dir);
  catalogue_probe p;
  p.dir_import();
  std::vector<std::tuple<int, std::string, int, int, int>> got;
  for (const dir_list& d : p.dirs) got.emplace_back(d.parentID, d.name, d.id, d.hidden, d.readonly);
  std::vector<std::tuple<int, std::string, int, int, int>> want = {
      {0, "ALPHA   ", 1, 0, 0}, {0, "ZED     ", 2, 1, 1}, {5, "FILEDIR ", 3, 0, 0}};
  EXPECT_EQ(got, want);
  ASSERT_EQ(p.files.size(), 1u);
  EXPECT_EQ(p.files.front().name, "odd.di\xD2");
  EXPECT_EQ(p.files.front().parentID, 0x80);
}

// LOOPB and SELF, each carrying ID 1 already open above them, are listed but not expanded again,
// and ZERO (ID 0) is not expanded into the root. ORPHAN's parent 9 does not exist, so it is
// missing from the tree yet counted among the six folders.
TEST_F(Catalogue, InfoTreeEndsOnLoopsAndShowsOrphansOnlyInTotals) {
  put_record(1, record(0x80, "TOP", "DIR", 0, 0, 0, {1}));
  put_record(2, record(0x81, "SELF", "DIR", 0, 0, 0, {1}));   // id equals its parent
  put_record(3, record(0x81, "LOOPA", "DIR", 0, 0, 0, {2}));  // 2 in 1 ...
  put_record(4, record(0x82, "LOOPB", "DIR", 0, 0, 0, {1}));  // ... and 1 in 2
  put_record(5, record(0x80, "ZERO", "DIR", 0, 0, 0, {0}));   // id 0, the root's
  put_record(6, record(0x89, "ORPHAN", "DIR", 0, 0, 0, {7}));
  std::string out = run_info();
  EXPECT_EQ(out.substr(out.find("     0:")),
            "     0:ANEWDISK\n"
            "     \xE2\x94\x94" "1:TOP     \t0\t0\n"
            "     |\xE2\x94\x94" "2:LOOPA   \t0\t0\n"
            "     ||\xE2\x94\x94" "1:LOOPB   \t0\t0\n"
            "     |\xE2\x94\x94" "1:SELF    \t0\t0\n"
            "     \xE2\x94\x94" "0:ZERO    \t0\t0\n"
            "o : 6 folders and 0 files.\n");
}

// After reset_run_state alone, -info prints empty or zero fields and the totals line only, with no
// tables. The double-sided tos4ds lists its tracks once per side.
TEST_F(Catalogue, InfoWithoutADiskShowsEmptyFieldsAndDoubleSidedTracksTwice) {
  command::reset_run_state();
  EXPECT_EQ(run_info(),
            "o : Image format   : \no : Tracks         : 0\no : Image size     : 0\n"
            "o : System         : none.\no : Root directory : \no : 0 folders and 0 files.\n");
  load_into_image("tos4ds");
  std::string out = run_info();
  EXPECT_NE(out.find("o : Tracks         : 42+42(swappable)\n"), std::string::npos);
  EXPECT_NE(out.find("o : System         : none.\n"), std::string::npos);
}

// Unit lists print consecutive runs as ranges and other units singly: 5, 6, 7, 9, 0x12 prints as
// 05-07 09 12, the descending 7, 6 stays apart, and a file with no units shows 00. Folder 200
// fills the same seven-character column as folder 0.
TEST_F(Catalogue, InfoColumnsWidenAndRunsSplit) {
  put_record(1, record(200, "X", "", 0, 0, 2, {5, 6, 7, 9, 0x12}));
  put_record(2, record(0, "Y", "", 0, 0, 2, {7, 6}));
  put_record(3, record(0, "EMPTY", "", 0, 0, 0, {}));
  std::string out = run_info();
  EXPECT_NE(out.find("    200:           x   256        0        0   05-07 09 12 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("      0:           y   256        0        0   07 06 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("      0:       empty     0        0        0   00 \n"), std::string::npos) << out;
}

}  // namespace
