// "-read", "-sread", "-export", "-sexport": files from the disk to the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "commands/command_export.h"
#include "commands/command_read.h"
#include "commands/command_sexport.h"
#include "commands/command_sread.h"
#include "support/capture.h"
#include "support/fixtures.h"
#include "support/param_name.h"

namespace {

// Type byte 3, then two le16 fields: a 5-byte header that -sread drops, ahead of 100 data bytes. 1
// + 2 + 2 + 100 = 105, the size record 2 gives PONG.COD.
const std::string pong = bytes({3}) + le16(100) + le16(16384) + filler(100, 'p');
// Type byte 0 and three le16 fields make the 7-byte header that the stripped rows drop. 7 + 100 =
// 107 bytes, the size of HELLO.BAS.
const std::string hello = bytes({0}) + le16(10) + le16(100) + le16(80) + filler(100, 'h');
// 1500 bytes: 1024 fill unit 6 and 476 spill into unit 7, so the third unit that record 4 lists is
// never read.
const std::string big = filler(1024, 'a') + filler(476, 'B');  // two units
// Type 7 also takes a 5-byte header. The 1505 bytes split at 1024: unit 9 gets the header and 1019
// 'c', and unit 10 gets the 481 'D' and then padding.
const std::string s5 = bytes({7}) + le16(1500) + le16(0) + filler(1019, 'c') + filler(481, 'D');
// Three bytes, fewer than the 5-byte header of type 3, so -sread keeps them all.
const std::string tiny = bytes({3, 0, 0});
// Four bytes stored in folder 15, the highest folder number accepted.
const std::string last = "last";

// Root: hello.bas, big.bin, s5.bin, tiny, empty. Folder 1 GAMES: pong.cod.
// Folder 15 DEEP: last. big.bin lists one unit more than its size needs.
fixture_disk sample_disk() {
  // A 'tos140' disk named WORK. Record 0 is not set here; the records below start at 1.
  fixture_disk d("tos140", "WORK");
  d.set_record(1, folder_record(0, "GAMES", 1));
  d.set_record(2, file_record(1, "PONG", "COD", 105, {4}));
  d.set_record(3, file_record(0, "HELLO", "BAS", 107, {5}));
  // Size 1500 needs two 1024-byte units, so unit 8 is listed in excess.
  d.set_record(4, file_record(0, "BIG", "BIN", 1500, {6, 7, 8}));
  d.set_record(5, file_record(0, "S5", "BIN", 1505, {9, 10}));
  d.set_record(6, file_record(0, "TINY", "", 3, {11}));
  // Size 0 with no units: reading it must still give an empty host file.
  d.set_record(7, file_record(0, "EMPTY", "", 0, {}));
  // DEEP stands in record 8 but carries ID 15; a '15:' prefix names the ID, not the record.
  d.set_record(8, folder_record(0, "DEEP", 15));
  d.set_record(9, file_record(15, "LAST", "", 4, {12}));
  d.put_unit(4, pong);
  d.put_unit(5, hello);
  d.put_unit(6, big.substr(0, 1024));
  // Units 7, 10, 11 and 12 carry filler after the file's last byte, so data read past a file's
  // size would not match the expected string.
  d.put_unit(7, big.substr(1024) + filler(548, 'x'));
  // Unit 8 is all 'z' and must never reach a host file.
  d.put_unit(8, filler(1024, 'z'));
  d.put_unit(9, s5.substr(0, 1024));
  d.put_unit(10, s5.substr(1024) + filler(543, 'y'));
  d.put_unit(11, tiny + filler(1021, 'q'));
  d.put_unit(12, last + filler(1020, 'l'));
  return d;
}

// One row of ReadCases. strip picks -sread, params go to the command, out is the exact printed
// text, and host and data describe the file expected in the working folder.
struct read_case {
  std::string name;
  bool strip;
  std::list<std::string> params;
  std::string out;
  std::string host;  // host file expected, "" for none
  std::string data;
  // Gives gtest the row name to print for a failing parameter, instead of the struct's bytes.
  friend void PrintTo(const read_case& r, std::ostream* os) { *os << r.name; }
};

class ReadCases : public ::testing::TestWithParam<read_case> {};

TEST_P(ReadCases, WritesTheBytes) {
  const read_case& c = GetParam();
  // The temporary folder starts empty, so the count below sees only what the command wrote.
  scoped_temp_cwd cwd;
  // Each row gets a freshly loaded sample disk, so no row sees another's changes.
  load_into_image(sample_disk());
  // -sread for the stripped rows, -read for the others.
  auto cmd = c.strip ? std::make_unique<command_sread>() : std::make_unique<command_read>();
  EXPECT_EQ(run_command(*cmd, c.params), c.out);
  // A refused row checks only the printed line; the count below then requires that no host file
  // exists at all.
  if (!c.host.empty()) {
    EXPECT_EQ(read_host(c.host), c.data);
  }
  std::size_t n = 0;
  // Counts regular files only, so a partial or temporary file left by a failed write is caught.
  // Folders are not counted.
  for (auto& e : std::filesystem::directory_iterator(".")) n += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(n, c.host.empty() ? 0u : 1u) << "no other host file, no temporary left";
}

// Folder prefixes: ' -1:' matches any folder, '0:' only the root, and '007:' finds nothing rather
// than failing to parse. '16:' is refused with its own line, and a prefix without digits or past
// int32 with another. Disk names must be given in lower case. A host name is lower-cased, keeps an
// 'N:' prefix, has its slash replaced, and '..' cannot be opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCases,
    ::testing::Values(
        read_case{"to_its_own_name", false, {"hello.bas"}, "o : File hello.bas saved as hello.bas\n", "hello.bas", hello},
        read_case{"host_name_lower_cased", false, {"hello.bas", "OUT.BIN"}, "o : File hello.bas saved as out.bin\n", "out.bin", hello},
        read_case{"two_units_no_more", false, {"big.bin", "b"}, "o : File big.bin saved as b\n", "b", big},
        read_case{"folder_prefix_kept_in_host_name", false, {"1:pong.cod"}, "o : File pong.cod saved as 1:pong.cod\n", "1:pong.cod", pong},
        read_case{"folder_minus_1_matches_any", false, {" -1:pong.cod", "p"}, "o : File pong.cod saved as p\n", "p", pong},
        read_case{"folder_0_is_the_root_only", false, {"0:pong.cod", "p"}, "E : File not found.\n", "", ""},
        read_case{"folder_prefix_with_leading_zeros", false, {"007:pong.cod", "p"}, "E : File not found.\n", "", ""},
        read_case{"names_are_lower_case", false, {"HELLO.BAS"}, "E : File not found.\n", "", ""},
        read_case{"folder_15_is_valid", false, {"15:x"}, "E : File not found.\n", "", ""},
        read_case{"file_in_folder_15", false, {"15:last", "l"}, "o : File last saved as l\n", "l", last},
        read_case{"folder_16_refused", false, {"16:x"}, "E : Invalid dir number 16. (15 max)\n", "", ""},
        read_case{"folder_prefix_without_digit", false, {"a:x"}, "E : invalid folder number in \xC2\xAB" "a:x\xC2\xBB (0 to 15).\n", "", ""},
        read_case{"folder_prefix_past_int32", false, {"99999999999:x"}, "E : invalid folder number in \xC2\xAB" "99999999999:x\xC2\xBB (0 to 15).\n", "", ""},
        read_case{"slash_in_host_name_replaced", false, {"hello.bas", "a/b"}, "o : File hello.bas saved as a\xE2\x95\xB1" "b\n", "a\xE2\x95\xB1" "b", hello},
        read_case{"host_name_dot_dot_refused", false, {"hello.bas", ".."}, "E : cannot open file .. !\n", "", ""},
        read_case{"empty_file", false, {"empty", "e"}, "o : File empty saved as e\n", "e", ""},
        read_case{"stripped_empty_file", true, {"empty", "e"}, "o : File empty saved as e\n", "e", ""},
        read_case{"stripped_basic_header_7_bytes", true, {"hello.bas", "h"}, "o : File hello.bas saved as h\n", "h", hello.substr(7)},
        read_case{"stripped_code_header_5_bytes", true, {"1:pong.cod", "p"}, "o : File pong.cod saved as p\n", "p", pong.substr(5)},
        read_case{"stripped_type_7_drops_5_bytes", true, {"s5.bin", "s"}, "o : File s5.bin saved as s\n", "s", s5.substr(5)},
        read_case{"stripped_without_header", true, {"big.bin", "b"}, "o : File big.bin saved as b\n", "b", big},
        read_case{"stripped_too_short_for_its_header", true, {"tiny", "t"}, "o : File tiny saved as t\n", "t", tiny}),
    row_name());

TEST(Read, AGroupOfNoneOrThreeParametersIsSkippedWithItsCount) {
  load_into_image(sample_disk());
  command_read r;
  command_sread s;
  const std::string msg = "E : this command requires 1 to 2 parameter(s). Got ";
  // The count check gives the same line for -read and -sread, with the count actually given: 0
  // below the range, 3 above it.
  EXPECT_EQ(run_command(r, {}), msg + "0. Skipped.\n");
  EXPECT_EQ(run_command(s, {"a", "b", "c"}), msg + "3. Skipped.\n");
}

TEST(Read, NoDiskFindsNothing) {
  scoped_temp_cwd cwd;
  // reset_run_state leaves no image loaded, so the lookup has no catalogue to search.
  command::reset_run_state();
  command_read r;
  EXPECT_EQ(run_command(r, {"x"}), "E : File not found.\n");
  EXPECT_FALSE(host_exists("x"));
}

TEST(Read, ExistingHostFileIsOverwritten) {
  scoped_temp_cwd cwd;
  load_into_image(sample_disk());
  // 5000 bytes against the 3 that the read writes: the host file must be cut to the new size, not
  // overwritten in place.
  write_host("t", std::string(5000, 'o'));
  command_read r;
  EXPECT_EQ(run_command(r, {"tiny", "t"}), "o : File tiny saved as t\n");
  EXPECT_EQ(read_host("t"), tiny);
}

// 4096-byte units from 160 up lie past the disk buffer.
TEST(Read, UnitPastTheBufferStopsTheFile) {
  scoped_temp_cwd cwd;
  // A 'tos620' disk, whose units are 4096 bytes long.
  fixture_disk d("tos620", "BIG");
  // 5000 bytes need two 4096-byte units. Unit 3 is fine, but unit 200 lies past the buffer and
  // stops the file.
  d.set_record(1, file_record(0, "FAR", "", 5000, {3, 200}));
  // Unit 160 is the first past the buffer and must already be refused.
  d.set_record(2, file_record(0, "FIRST", "", 100, {160}));
  // Size 100 fits in unit 3, so the unit list is only followed as far as the size needs.
  d.set_record(3, file_record(0, "SHORT", "", 100, {3, 250}));  // 250 is never needed
  load_into_image(d);
  command_read r;
  command_sread s;
  EXPECT_EQ(run_command(r, {"far"}), "E : damaged file «far»: unit 200 lies outside the disk.\n");
  EXPECT_EQ(run_command(s, {"far"}), "E : damaged file «far»: unit 200 lies outside the disk.\n");
  EXPECT_EQ(run_command(r, {"first"}), "E : damaged file «first»: unit 160 lies outside the disk.\n");
  EXPECT_EQ(run_command(s, {"first"}), "E : damaged file «first»: unit 160 lies outside the disk.\n");
  // A damaged file leaves no partial host file behind.
  EXPECT_FALSE(host_exists("far"));
  EXPECT_FALSE(host_exists("first"));
  EXPECT_EQ(run_command(r, {"short"}), "o : File short saved as short\n");
  // Only the 100 bytes that the size gives are written, although a unit is 4096 bytes long.
  EXPECT_EQ(read_host("short").size(), 100u);
  // An export reports them in file order and writes the rest.
  command_sexport x;
  // The export goes on after each damaged file and still prints its summary.
  EXPECT_EQ(run_command(x, {"out"}),
            "E : damaged file «far»: unit 200 lies outside the disk.\n"
            "E : damaged file «first»: unit 160 lies outside the disk.\n"
            "o : File short saved as out/short\n"
            "O : all files exported to  folder 'out'\n");
  EXPECT_FALSE(host_exists("out/far"));
  EXPECT_EQ(read_host("out/short").size(), 100u);
}

// Expected -export lines for the sample disk. Files come in the alphabetical order of their disk
// names, not in record order. A file in a folder gets its folder number and '_' before its host
// name, as in 15_last and 1_pong.cod.
std::string export_lines(const std::string& dir) {
  const std::string p = dir + "/";
  return "o : File big.bin saved as " + p + "big.bin\n" + "o : File empty saved as " + p + "empty\n" +
         "o : File hello.bas saved as " + p + "hello.bas\n" + "o : File last saved as " + p + "15_last\n" +
         "o : File pong.cod saved as " + p + "1_pong.cod\n" +
         "o : File s5.bin saved as " + p + "s5.bin\n" + "o : File tiny saved as " + p + "tiny\n" +
         "O : all files exported to  folder '" + dir + "'\n";
}

TEST(Export, MakesANewFolderAndRefusesOneThatExists) {
  scoped_temp_cwd cwd;
  load_into_image(sample_disk());
  command_export e;
  EXPECT_EQ(run_command(e, {"out"}), export_lines("out"));
  EXPECT_EQ(read_host("out/hello.bas"), hello);
  EXPECT_EQ(read_host("out/1_pong.cod"), pong);
  EXPECT_EQ(read_host("out/15_last"), last);
  EXPECT_EQ(read_host("out/big.bin"), big);
  EXPECT_EQ(read_host("out/empty"), "");
  // A second export into the same folder is refused, as are '.' and a path whose parent 'a' does
  // not exist.
  EXPECT_EQ(run_command(e, {"out"}), "E : cannot create folder out\n");
  EXPECT_EQ(run_command(e, {"."}), "E : cannot create folder .\n");
  EXPECT_EQ(run_command(e, {"a/b"}), "E : cannot create folder a/b\n");
  EXPECT_EQ(run_command(e, {"a", "b"}), "E : this command requires 0 to 1 parameter(s). Got 2. Skipped.\n");
}

TEST(Export, SexportWithoutAFolderWritesStrippedFilesHere) {
  scoped_temp_cwd cwd;
  load_into_image(sample_disk());
  command_sexport s;
  // Without a folder argument the files land in the working folder, and the summary names '.'.
  EXPECT_EQ(run_command(s, {}), export_lines("."));
  // Headers are dropped as -sread drops them: 7 bytes for type 0, and 5 for types 3 and 7. big.bin
  // has no header to drop, and tiny is too short for its header.
  EXPECT_EQ(read_host("hello.bas"), hello.substr(7));
  EXPECT_EQ(read_host("1_pong.cod"), pong.substr(5));
  EXPECT_EQ(read_host("15_last"), last);
  EXPECT_EQ(read_host("s5.bin"), s5.substr(5));
  EXPECT_EQ(read_host("big.bin"), big);
  EXPECT_EQ(read_host("tiny"), tiny);
}

TEST(Export, NoDiskGivesOnlyTheSummary) {
  scoped_temp_cwd cwd;
  command::reset_run_state();
  command_export e;
  // With no image, the export still creates the folder and prints only its summary.
  EXPECT_EQ(run_command(e, {"out"}), "O : all files exported to  folder 'out'\n");
  EXPECT_TRUE(std::filesystem::is_directory("out"));
}

// Stored names that would leave the folder or name another file are refused
// one by one; the rest of the export goes on.
TEST(Export, StoredNamesStayInTheFolder) {
  scoped_temp_cwd cwd;
  fixture_disk d("tos140", "T");
  // All five records point at unit 4 with size 3, so every accepted name yields the bytes 'abc'.
  d.set_record(1, file_record(0, ".", "", 3, {4}));
  d.set_record(2, file_record(0, "..", "", 3, {4}));
  // A name with an embedded NUL; the length 3 keeps the name from ending at 'A'.
  d.set_record(3, file_record(0, std::string("A\0B", 3), "", 3, {4}));
  d.set_record(4, file_record(0, "A/B*C`", "", 3, {4}));
  d.set_record(5, file_record(0, "OK", "", 3, {4}));
  d.put_unit(4, "abc");
  load_into_image(d);
  command_export e;
  // '.', '..' and the NUL name cannot be opened, and each is reported on its own line. The name
  // with a slash, '*' and '`' is saved under replacement characters instead. The explicit length
  // 31 keeps the NUL and what follows it inside the expected line.
  EXPECT_EQ(run_command(e, {"out"}),
            "E : cannot open file out/. !\n"
            "E : cannot open file out/.. !\n" +
                std::string("E : cannot open file out/a\0b !\n", 31) +
                "o : File a/b*c` saved as out/a\xE2\x95\xB1" "b+c\xC2\xA3\n"
                "o : File ok saved as out/ok\n"
                "O : all files exported to  folder 'out'\n");
  EXPECT_EQ(read_host("out/ok"), "abc");
  EXPECT_EQ(read_host("out/a\xE2\x95\xB1" "b+c\xC2\xA3"), "abc");
  std::size_t n = 0;
  // Exactly two regular files in the whole tree, out/ok and the renamed file, so no refused name
  // wrote anywhere, inside or outside 'out'.
  for (auto& f : std::filesystem::recursive_directory_iterator(".")) n += f.is_regular_file() ? 1 : 0;
  EXPECT_EQ(n, 2u);
}

}  // namespace
