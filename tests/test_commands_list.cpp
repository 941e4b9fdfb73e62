// "-list": tree lines, columns and the decoding of TOS headers.
#include <gtest/gtest.h>

#include <string>

#include "commands/command_list.h"
#include "support/capture.h"
#include "support/fixtures.h"
#include "support/param_name.h"
#include "support/texts.h"

namespace {

// Runs -list with no arguments on command::image and returns only what it printed.
std::string run_list() {
  command_list cmd;
  return run_command(cmd, {});
}

TEST(List, PrintsTheWorkedExample) {
  fixture_disk d("tos140", "WORK");
  d.set_record(1, folder_record(0, "GAMES", 1));
  // A true sixth argument shows as YES in the last column; for hello.bas the seventh argument
  // gives YES in the column before it.
  d.set_record(2, file_record(1, "PONG", "COD", 105, {4}, true));
  d.set_record(3, file_record(0, "HELLO", "BAS", 107, {5}, false, true));
  d.set_record(4, file_record(0, "README", "", 300, {6}));
  // Header type 3 with length 100 and start 16384; 5 header bytes plus 100 make the record size
  // 105, so the line shows CODE 16384 100.
  d.put_unit(4, bytes({3}) + le16(100) + le16(16384) + filler(100));
  // BASIC header: start 10, length 100, then 80; 7 header bytes plus 100 give 107, and the last
  // column shows 100 − 80 = 20.
  d.put_unit(5, bytes({0}) + le16(10) + le16(100) + le16(80) + filler(100));
  d.put_unit(6, filler(300));
  load_into_image(d);
  EXPECT_EQ(run_list(),
            list_head +
                "WORK    \n"
                "\xE2\x94\x94" "1:GAMES   \t---------------------------------------------- \t \t \n"
                "\xE2\x94\x82 \xE2\x94\x94" "pong.cod        105\t   CODE\t  16384\t    100\t       \t  \t \tYES\n"
                "\xE2\x94\x94" "hello.bas         107\t  BASIC\t     10\t    100\t     20\t  \tYES\t \n"
                "\xE2\x94\x94" "readme            300\t binary\t       \t    300\t       \t  \t \t \n");
}

// After reset_run_state there is no image, so the name line is empty; a fresh tos4 disk prints
// only its name padded to eight places.
TEST(List, NoDiskOrNoVolumeHeaderPrintsThreeLines) {
  command::reset_run_state();
  EXPECT_EQ(run_list(), list_head + "\n");
  fixture_disk d("tos4", "EMPTY");
  load_into_image(d);
  EXPECT_EQ(run_list(), list_head + "EMPTY   \n");
}

struct header_case {
  std::string name;
  std::string data;  // first bytes of the file
  long size;
  std::string columns;  // size .. varsize columns of the line
  friend void PrintTo(const header_case& r, std::ostream* os) { *os << r.name; }
};

class ListHeaders : public ::testing::TestWithParam<header_case> {};

TEST_P(ListHeaders, AreDecodedIntoTheirColumns) {
  const header_case& c = GetParam();
  fixture_disk d("tos140", "T");
  // A nonzero size gets units 4 and 5 so a body such as 1500 bytes can run across both; only unit
  // 4 gets the header bytes, and size 0 gets no units.
  d.set_record(1, file_record(0, "F", "", c.size, c.size ? std::vector<int>{4, 5} : std::vector<int>{}));
  d.put_unit(4, c.data);
  load_into_image(d);
  EXPECT_EQ(run_list(), list_head + "T       \n\xE2\x94\x94" "f             " + c.columns + "\t  \t \t \n") << c.name;
}

// A header is decoded only when its declared length matches the size: CODE with length 20 needs
// exactly 25 bytes, so 24 or 26 fall back to binary with the whole size as length. BASIC takes the
// vars column as length minus the third word, so 10 and 20 give −10.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListHeaders,
    ::testing::Values(
        header_case{"zero_bytes", "", 0, "      0\t binary\t       \t      0\t       "},
        header_case{"empty_code", bytes({3, 0, 0, 0, 0x80}), 5, "      5\t   CODE\t  32768\t      0\t       "},
        header_case{"basic_across_units", bytes({0, 1, 0}) + le16(1500) + le16(1400), 1507,
                    "   1507\t  BASIC\t      1\t   1500\t    100"},
        header_case{"basic_negative_vars", bytes({0, 1, 0}) + le16(10) + le16(20), 17,
                    "     17\t  BASIC\t      1\t     10\t    -10"},
        header_case{"number_array", bytes({1}) + le16(20) + le16(7), 25, "     25\t  VAR()\t      7\t     20\t       "},
        header_case{"character_array", bytes({2}) + le16(20) + le16(7), 25, "     25\t VAR$()\t      7\t     20\t       "},
        header_case{"type_5_shows_no_start", bytes({5}) + le16(20) + le16(7), 25,
                    "     25\t binary\t       \t     20\t       "},
        header_case{"type_200_shows_its_start", bytes({200}) + le16(20) + le16(7), 25,
                    "     25\t binary\t      7\t     20\t       "},
        header_case{"code_one_byte_too_long", bytes({3}) + le16(20) + le16(7), 26, "     26\t binary\t       \t     26\t       "},
        header_case{"code_one_byte_too_short", bytes({3}) + le16(20) + le16(7), 24, "     24\t binary\t       \t     24\t       "},
        header_case{"basic_length_off", bytes({0, 1, 0}) + le16(10) + le16(5), 18,
                    "     18\t binary\t       \t     18\t       "}),
    row_name());

// Each folder level adds one indent step; eight-character names keep their full extension; a
// record whose parent 9 is no folder on the disk is left out, and NOUNITS shows its recorded 100
// bytes although it has no units.
TEST(List, ShowsFullNamesMarksAndFolderDepths) {
  fixture_disk d("tos140", "T");
  d.set_record(1, folder_record(0, "A", 1, true, true));
  d.set_record(2, folder_record(1, "B", 2));
  d.set_record(3, file_record(2, "ABCDEFGH", "BAS", 0, {}));
  d.set_record(4, file_record(0, "ABCDEFGH", "BAS", 0, {}, true, true));
  d.set_record(5, file_record(1, "ABCDEFGH", "BAS", 0, {}));
  d.set_record(6, file_record(0, "NOUNITS", "", 100, {}));
  d.set_record(7, file_record(9, "ORPHAN", "", 0, {}));
  load_into_image(d);
  const std::string zero = "      0\t binary\t       \t      0\t       \t  \t";
  EXPECT_EQ(run_list(),
            list_head + "T       \n"
                   "\xE2\x94\x94" "1:A       \t---------------------------------------------- \tYES\tYES\n"
                   "\xE2\x94\x82 \xE2\x94\x94" "abcdefgh.bas" + zero + " \t \n"
                   "\xE2\x94\x82 \xE2\x94\x94" "2:B       \t---------------------------------------------- \t \t \n"
                   "\xE2\x94\x82  \xE2\x94\x94" "abcdefgh.bas" + zero + " \t \n"
                   "\xE2\x94\x94" "abcdefgh.bas  " + zero + "YES\tYES\n"
                   "\xE2\x94\x94" "nounits           100\t binary\t       \t    100\t       \t  \t \t \n");
}

TEST(List, DamagedFolderTreesEnd) {
  fixture_disk d("tos140", "T");
  d.set_record(1, folder_record(0, "ZERO", 0));
  d.set_record(2, folder_record(0, "C", 1));
  d.set_record(3, folder_record(1, "D", 2));
  // E names id 1 again; the expected line shows 1:E but nothing of C is repeated below it, so the
  // walk stops instead of looping.
  d.set_record(4, folder_record(2, "E", 1));  // closes a loop back to C
  d.set_record(5, folder_record(0, "G", 3));
  // SELF lies in the folder it names itself and is listed once beneath G.
  d.set_record(6, folder_record(3, "SELF", 3));
  d.set_record(7, file_record(0, "ROOT", "", 0, {}));
  load_into_image(d);
  const std::string dash = "\t---------------------------------------------- \t \t \n";
  const std::string bar = "\xE2\x94\x82", corner = "\xE2\x94\x94";
  // ZERO carries the root's id 0, so nothing is listed under it and the ROOT file stays at the top
  // level after it.
  EXPECT_EQ(run_list(), list_head + "T       \n" + corner + "1:C       " + dash + bar + " " + corner + "2:D       " +
                            dash + bar + "  " + corner + "1:E       " + dash + corner + "3:G       " + dash + bar +
                            " " + corner + "3:SELF    " + dash + corner + "0:ZERO    " + dash + corner +
                            "root                0\t binary\t       \t      0\t       \t  \t \t \n");
}

TEST(List, FirstUnitPastTheBufferIsNotRead) {
  fixture_disk d("tos620", "BIG");
  // The expected line for this file shows no decoded header, only binary with the record size 25.
  d.set_record(1, file_record(0, "FAR", "", 25, {200}));
  load_into_image(d);
  EXPECT_EQ(run_list(), list_head + "BIG     \n" + "\xE2\x94\x94" "far                25\t binary\t       \t     25\t       \t  \t \t \n");
}

}  // namespace
