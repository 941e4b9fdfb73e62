// End-to-end tests of -new, -side, -rename and -open: which files -open
// recognises, IMG and RAW files, and that every form the tool writes comes
// back byte for byte. The DSK reader and writer are in
// test_containers_dsk.cpp, -save and -saveas in test_save.cpp.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/command.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/param_name.h"
#include "support/texts.h"

namespace {

// Formats the SingleSided suite runs once each; the tests expect every save of these to succeed in
// all four forms.
const std::vector<std::string> single_sided = {"tos140", "tos620", "tos4"};

}  // namespace

// ---------------------------------------------------------------------------
// -new, -side, -rename

struct new_case {
  // Passed to -new as typed, and also the test's name through the suite's name lambda.
  std::string format;
  // The lines -new prints between "C : new" and "C : saveas", in order.
  std::vector<std::string> lines;
  // gtest calls this to show the parameter in failure messages, so a failing case is shown only by
  // its format.
  friend void PrintTo(const new_case& r, std::ostream* os) { *os << r.format; }
};

class NewOutput : public testing::TestWithParam<new_case> {};

// Builds the whole expected output: "C : new", the case's lines, "C : saveas", then the save's
// outcome, which depends on whether the format has two sides.
TEST_P(NewOutput, PrintsItsLinesAndTheEmptyDisk) {
  const new_case& c = GetParam();
  run_result r = run_kelpix({"-new", c.format, "-saveas", "n.img"});
  const img_format& f = fixture_format_named(c.format);
  std::vector<std::string> lines = {"C : new"};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  lines.push_back("C : saveas");
  // Any nonzero sides value counts as double sided here, and the tool refuses to save such an
  // image.
  if (f.sides) {
    lines.push_back("E : cannot write to double sided images. Yet.");
    // A refused save must leave no n.img behind, not even an empty one.
    EXPECT_EQ(r.files.count("n.img"), 0u);
  } else {
    lines.push_back("o : current image saved as n.img");
    fixture_disk empty(c.format);
    // The tool's fresh tos620 image has byte 14 of its system area set to 1, which a plain fixture
    // disk lacks, so the expectation sets it.
    if (c.format == "tos620") empty.system[14] = 1;
    // Comparing with == inside EXPECT_TRUE reports a mismatch without printing two whole images.
    EXPECT_TRUE(r.files["n.img"] == empty.img());
  }
  EXPECT_EQ(r.out, out_of(lines) + "\n");
  // The exit code stays 0 even when the double-sided save printed an error.
  EXPECT_EQ(r.code, 0);
}

// Double-sided formats name each side: side 1 first, then side 0, so the name line appears twice.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, NewOutput,
    testing::Values(
        new_case{"tos140",
                 {"o : name changed to <ANEWDISK>",
                  "o : created empty image (format: tos140, size: 160kB, name: ANEWDISK)"}},
        new_case{"tos140ds",
                 {"o : side changed to 1", "o : name changed to <ANEWDISK>", "o : side changed to 0",
                  "o : name changed to <ANEWDISK>",
                  "o : created empty image (format: tos140ds, size: 2*160kB, name: ANEWDISK)"}},
        new_case{"tos620",
                 {"o : name changed to <ANEWDISK>",
                  "o : created empty image (format: tos620, size: 640kB, name: ANEWDISK)"}},
        new_case{"tos4",
                 {"o : name changed to <ANEWDISK>",
                  "o : created empty image (format: tos4, size: 168kB, name: ANEWDISK)"}},
        new_case{"tos4ds",
                 {"o : side changed to 1", "o : name changed to <ANEWDISK>", "o : side changed to 0",
                  "o : name changed to <ANEWDISK>",
                  "o : created empty image (format: tos4ds, size: 2*168kB, name: ANEWDISK)"}}),
    [](const auto& info) { return info.param.format; });

// "TOS140" fails because format names are matched case for case, and the empty name fails too.
// Neither -new touches the opened disk, so b.img is a.img's bytes.
TEST(New, UnknownFormatIsCaseSensitiveAndKeepsTheDisk) {
  fixture_disk d = busy_disk("tos4");
  run_result r = run_kelpix({"-open", "a.img", "-new", "TOS140", "-new", "", "-saveas", "b.img"},
                            {{"a.img", d.img()}});
  EXPECT_EQ(r.out, out_of({"C : open", "o : Opened file a.img", "C : new", "E : Unknown format TOS140",
                           "C : new", "E : Unknown format ", "C : saveas",
                           "o : current image saved as b.img", ""}));
  EXPECT_TRUE(r.files["b.img"] == d.img());
}

// None of the busy tos140 disk survives: the saved image equals a fresh tos4 fixture.
TEST(New, SecondDiskReplacesTheFirst) {
  fixture_disk d = busy_disk("tos140");
  run_result r = run_kelpix({"-open", "a.img", "-new", "tos4", "-saveas", "b.img"}, {{"a.img", d.img()}});
  EXPECT_TRUE(r.files["b.img"] == fixture_disk("tos4").img());
}

struct side_case {
  std::string name;
  std::string format;
  // Handed to -side unchanged, so blanks, signs and trailing text reach the tool's parser.
  std::string param;
  std::string line;  // empty: prints nothing
  friend void PrintTo(const side_case& r, std::ostream* os) { *os << r.name; }
};

class Side : public testing::TestWithParam<side_case> {};

// Only the tail of the output is checked, because -new's own lines come first. The tail is "C :
// side", the case's line if any, then an empty line.
TEST_P(Side, PrintsItsLineForEachNumber) {
  const side_case& c = GetParam();
  run_result r = run_kelpix({"-new", c.format, "-side", c.param});
  std::string expected = "C : side\n" + (c.line.empty() ? "" : c.line + "\n") + "\n";
  // Without this guard the size subtraction below would wrap around and substr would throw instead
  // of failing the test.
  ASSERT_GE(r.out.size(), expected.size());
  EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected);
}

// Parsing takes a leading blank and sign and ignores text after the digits ("1x" gives 1). Values
// past a 32-bit int count as not a number. The number check comes before the single-side check,
// since "x" on tos140 reports "not a number".
INSTANTIATE_TEST_SUITE_P(
    Cases, Side,
    testing::Values(side_case{"single_sided_refuses_1", "tos140", "1", "E : single side image."},
                    side_case{"single_sided_takes_0_silently", "tos140", "0", ""},
                    side_case{"single_sided_refuses_7", "tos620", "7", "E : single side image."},
                    side_case{"double_sided_to_1", "tos140ds", "1", "o : side changed to 1"},
                    side_case{"text_after_the_number_ignored", "tos4ds", "1x", "o : side changed to 1"},
                    side_case{"blank_and_sign_before_the_number", "tos4ds", " +0", "o : side changed to 0"},
                    side_case{"double_sided_refuses_2", "tos140ds", "2", "E : side must be 0 or 1."},
                    side_case{"double_sided_not_a_number", "tos140ds", "abc", "E : not a number «abc»."},
                    side_case{"past_int32_is_not_a_number", "tos140ds", "99999999999",
                              "E : not a number «99999999999»."},
                    side_case{"single_sided_not_a_number", "tos140", "x", "E : not a number «x»."}),
    row_name());

// With no disk yet, side 1 is refused as on a single-sided image, and side 0 prints nothing after
// "C : side".
TEST(Side, NoDiskYetCountsAsSingleSided) {
  run_result r = run_kelpix({"-side", "1", "-side", "0"});
  EXPECT_EQ(r.out, out_of({"C : side", "E : single side image.", "C : side", ""}));
}

// The name is echoed as typed but stored upper-cased and cut to 8 characters ("abcdefghij" becomes
// ABCDEFGH). The first 32 bytes of the saved image must equal that header, and an empty name stays
// empty.
TEST(Rename, StoresTheVolumeHeader) {
  struct c {
    std::string typed, stored;
  };
  for (const c& k : {c{"games", "GAMES"}, c{"abcdefghij", "ABCDEFGH"}, c{"", ""}}) {
    run_result r = run_kelpix({"-new", "tos4", "-rename", k.typed, "-saveas", "r.img"});
    EXPECT_NE(r.out.find("C : rename\no : name changed to <" + k.typed + ">\n"), std::string::npos);
    EXPECT_EQ(r.files["r.img"].substr(0, 32), volume_header(k.stored)) << k.typed;
  }
}

// ---------------------------------------------------------------------------
// IMG and RAW

class SingleSided : public testing::TestWithParam<std::string> {};

// The ".edsk" ending is saved under ".dsk" in extended form, so c.dsk matches dsk_file(d, true)
// and no c.edsk exists. b.dsk is the plain DSK form.
TEST_P(SingleSided, ImgWrittenBackInEveryFormIsByteExact) {
  fixture_disk d = busy_disk(GetParam());
  run_result r = run_kelpix({"-open", "a.img", "-saveas", "b.img", "-saveas", "b.raw", "-saveas", "b.dsk",
                             "-saveas", "c.edsk"},
                            {{"a.img", d.img()}});
  EXPECT_EQ(r.out, out_of({"C : open", "o : Opened file a.img", "C : saveas", "o : current image saved as b.img",
                           "C : saveas", "o : current image saved as b.raw", "C : saveas",
                           "o : current image saved as b.dsk", "C : saveas", "o : current image saved as c.dsk",
                           ""}));
  EXPECT_TRUE(r.files["b.img"] == d.img());
  EXPECT_TRUE(r.files["b.raw"] == d.raw());
  EXPECT_TRUE(r.files["b.dsk"] == dsk_file(d));
  EXPECT_TRUE(r.files["c.dsk"] == dsk_file(d, true));
  EXPECT_EQ(r.files.count("c.edsk"), 0u);
}

// Each form opened and saved again gives its own bytes back. A RAW file opened and saved as IMG
// gives the IMG layout, and no line of the run may be an error.
TEST_P(SingleSided, RawDskAndEdskComeBackByteExact) {
  fixture_disk d = busy_disk(GetParam());
  run_result r = run_kelpix({"-open", "a.raw", "-saveas", "a2.img", "-saveas", "a2.raw", "-open", "d.dsk",
                             "-saveas", "d2.dsk", "-open", "e.dsk", "-saveas", "e2.edsk"},
                            {{"a.raw", d.raw()}, {"d.dsk", dsk_file(d)}, {"e.dsk", dsk_file(d, true)}});
  EXPECT_TRUE(r.files["a2.img"] == d.img());
  EXPECT_TRUE(r.files["a2.raw"] == d.raw());
  EXPECT_TRUE(r.files["d2.dsk"] == dsk_file(d));
  EXPECT_TRUE(r.files["e2.dsk"] == dsk_file(d, true));
  EXPECT_EQ(r.out.find("E : "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, SingleSided, testing::ValuesIn(single_sided),
                         [](const auto& info) { return info.param; });

// Only a lower-case "raw" ending selects RAW order: A.RAW is read as IMG.
TEST(Img, RawOrderIsChosenByTheLowerCaseEndingOnly) {
  fixture_disk d = busy_disk("tos140");
  // Read as IMG, a RAW file comes back unchanged when written as IMG.
  run_result r = run_kelpix({"-open", "A.RAW", "-saveas", "upper.img", "-open", "a.raw", "-saveas", "lower.img"},
                            {{"A.RAW", d.raw()}, {"a.raw", d.raw()}});
  EXPECT_TRUE(r.files["upper.img"] == d.raw());
  EXPECT_TRUE(r.files["lower.img"] == d.img());
}

// A tos4 image has no system area, so it is 168 kB, 168 × 1024 = 172032 bytes. The tos140 system
// area loaded by the first -open must not be carried into it.
TEST(Img, Tos4AfterTos140HasNoSystemArea) {
  fixture_disk a = busy_disk("tos140");
  fixture_disk b = busy_disk("tos4");
  run_result r = run_kelpix({"-open", "a.img", "-open", "b.img", "-saveas", "c.img"},
                            {{"a.img", a.img()}, {"b.img", b.img()}});
  EXPECT_EQ(r.files["c.img"].size(), 172032u);
  EXPECT_TRUE(r.files["c.img"] == b.img());
}

// A system area whose first byte is zero must still be saved as it is, not dropped.
TEST(Img, SystemAreaStartingWithZeroIsStillWritten) {
  fixture_disk d = busy_disk("tos140");
  d.system[0] = 0;
  run_result r = run_kelpix({"-open", "a.img", "-saveas", "b.img"}, {{"a.img", d.img()}});
  EXPECT_TRUE(r.files["b.img"] == d.img());
}

namespace {

// Disks whose system tracks another system wrote.
struct foreign_case {
  std::string label, format, name;
  // False replaces record 0 with one that is not a volume header, and -open must then reject the
  // file.
  bool header_ok;
};
// A free PrintTo in the same namespace as the type is found by gtest through argument-dependent
// lookup.
void PrintTo(const foreign_case& c, std::ostream* os) { *os << c.label; }

class ForeignSystem : public ::testing::TestWithParam<foreign_case> {};

TEST_P(ForeignSystem, VolumeHeaderDecides) {
  const foreign_case& c = GetParam();
  fixture_disk d(c.format, "THEIRS");
  // Differs from the built-in system area in every byte, the four compared
  // ones included.
  for (std::size_t i = 0; i < d.system.size(); ++i)
    d.system[i] = static_cast<char>(command::tos2a[i] ^ 0xA5);
  // A 5-byte file in unit 4; the test reads it out to show the disk works despite the other
  // system's tracks.
  d.set_record(1, file_record(0, "HELLO", "BAS", 5, {4}));
  d.put_unit(4, "hello");
  if (!c.header_ok) d.set_record(0, record(0x00, "THEIRS", "XYZ", 0, 0, 0, {}));
  // As in the Img tests, the lower-case "raw" ending picks the RAW layout for the input.
  const std::string file = c.name.ends_with("raw") ? d.raw() : d.img();
  const files_t in = {{c.name, file}};
  if (!c.header_ok) {
    run_result r = run_kelpix({"-open", c.name}, in);
    // Rejection prints only the error, and expect_files with no made files checks the run created
    // nothing.
    EXPECT_EQ(r.out, "C : open\nE : unknown file type : " + c.name + "\n\n");
    expect_files(r, in, {});
    return;
  }
  // Unlike the truthiness test in NewOutput, this compares sides with 1 to spot tos140ds.
  const bool two_sides = d.fmt.sides == 1;
  // Keeps the input's last four characters: "in.raw" gives "out.raw", and "in.img" gives
  // "out.img".
  const std::string out_name = "out" + c.name.substr(c.name.size() - 4);
  run_result r = run_kelpix({"-open", c.name, "-read", "hello.bas", "h.bin", "-saveas", out_name}, in);
  EXPECT_EQ(r.out, "C : open\no : Opened file " + c.name + "\nC : read\no : File hello.bas saved as h.bin\nC : saveas\n" +
                       (two_sides ? "E : cannot write to double sided images. Yet."
                                  : "o : current image saved as " + out_name) +
                       "\n\n");
  files_t made = {{"h.bin", "hello"}};
  // Saved again, the disk keeps the other system's tracks byte for byte.
  if (!two_sides) made[out_name] = file;
  expect_files(r, in, made);
}

// The tos140ds case reads the file but expects the save to be refused.
INSTANTIATE_TEST_SUITE_P(Cases, ForeignSystem,
                         ::testing::Values(foreign_case{"tos140_img", "tos140", "in.img", true},
                                           foreign_case{"tos140_raw", "tos140", "in.raw", true},
                                           foreign_case{"tos620_img", "tos620", "in.img", true},
                                           foreign_case{"tos140ds_img", "tos140ds", "in.img", true},
                                           foreign_case{"tos140_no_volume_header", "tos140", "in.img", false},
                                           foreign_case{"tos620_no_volume_header", "tos620", "in.img", false}),
                         [](const auto& info) { return info.param.label; });

}  // namespace

struct recog_case {
  std::string label;
  std::string name;
  std::string data;
  // Whether -open should print "Opened file" rather than "unknown file type".
  bool accepted;
  friend void PrintTo(const recog_case& r, std::ostream* os) { *os << r.label; }
};

// Most cases start from an empty tos140 image and change one or a few bytes. Recognition therefore
// rests on content and exact size, with DSK detected whatever the name.
std::vector<recog_case> recognition_cases() {
  std::vector<recog_case> v;
  fixture_disk t140("tos140");
  std::string good = t140.img();
  v.push_back({"tos140", "a.img", good, true});
  v.push_back({"one_byte_more", "a.img", good + "x", false});
  v.push_back({"one_byte_less", "a.img", good.substr(1), false});
  for (int off : {5, 414, 3890, 1450}) {
    std::string s = good;
    s[static_cast<std::size_t>(off)] = static_cast<char>(s[static_cast<std::size_t>(off)] ^ 1);
    // Another system's tracks: the volume header still makes it a disk.
    v.push_back({"signature_" + std::to_string(off), "a.img", s, true});
  }
  {
    std::string s = good;
    s[7] = static_cast<char>(s[7] ^ 1);  // not a signature byte
    v.push_back({"other_system_byte", "a.img", s, true});
  }
  {
    std::string s = good;
    // Byte 16384 starts the tos140 volume record and 9 to 11 are its extension. Either a first
    // byte of 0xFF or "DIR" is enough to accept; "neither" clears both and is rejected.
    s.replace(16384 + 9, 3, "XYZ");  // parent 0xFF alone is enough
    v.push_back({"parent_ff_only", "a.img", s, true});
    s[16384] = 0;
    v.push_back({"neither", "a.img", s, false});
    s.replace(16384 + 9, 3, "DIR");
    v.push_back({"dir_only", "a.img", s, true});
  }
  {
    fixture_disk t4("tos4");
    std::string s = t4.img();
    s[5] = 0x55;  // no system area to test
    v.push_back({"tos4_volume_header_only", "a.img", s, true});
    // On tos4 the volume record sits at offset 0. With its first byte cleared, the only remaining
    // test is the extension, and "dir" fails because the match is case sensitive.
    s[0] = 0;
    s.replace(9, 3, "dir");
    v.push_back({"tos4_lower_case_dir", "a.img", s, false});
  }
  v.push_back({"tos140ds", "a.img", fixture_disk("tos140ds").img(), true});
  v.push_back({"tos4ds", "a.img", fixture_disk("tos4ds").img(), true});
  v.push_back({"tos620", "a.img", fixture_disk("tos620").img(), true});
  // A tos140ds file keeps its volume header after all eight system tracks.
  {
    std::string s = fixture_disk("tos140ds").img();
    // Breaking the record at 32768 rejects the file, so that is where the reader looks for a
    // tos140ds header.
    s[32768] = 0;
    s.replace(32768 + 9, 3, "XXX");
    v.push_back({"tos140ds_header_at_32768", "a.img", s, false});
  }
  // The ".tap" name does not matter: the content alone makes this an IMG.
  v.push_back({"img_named_tap", "disk.tap", good, true});
  v.push_back({"empty", "a.img", "", false});

  std::string dsk = dsk_file(t140);
  v.push_back({"dsk", "a.dsk", dsk, true});
  v.push_back({"edsk", "a.dsk", dsk_file(t140, true), true});
  v.push_back({"dsk_any_name", "a.bin", dsk, true});
  // One byte short of the full DSK size is rejected.
  v.push_back({"dsk_short", "a.dsk", dsk.substr(0, dsk.size() - 1), false});
  struct patch {
    std::string label;
    std::size_t off;
    int value;
  };
  // Each single-byte change is enough to reject the file. Bytes 3 and 33 are in the file's ID
  // text. Offsets 0x114, 0x115 and 0x117 lie in the first track block, which starts at 0x100.
  for (const patch& p : {patch{"dsk_id", 3, 'x'}, patch{"dsk_id_last", 33, 0}, patch{"sectors_15", 0x115, 15},
                         patch{"filler", 0x117, 0}, patch{"sector_size", 0x114, 2}}) {
    std::string s = dsk;
    s[p.off] = static_cast<char>(p.value);
    v.push_back({p.label, "a.dsk", s, false});
  }
  {
    std::string s = dsk;
    s.replace(0x22, 14, std::string(14, 'Z'));  // creator and track ID are not looked at
    s.replace(0x100, 13, std::string(13, 'Z'));
    // Of the sector list the reader takes only the IDs and size codes.
    for (std::size_t k = 0; k < 16; ++k)
      for (std::size_t at : {0, 1, 4, 5, 6, 7}) s[0x118 + 8 * k + at] = 'Z';
    // List bytes 2 and 3 of each entry, the ID and size code, are left as written.
    v.push_back({"dsk_other_fields_ignored", "a.dsk", s, true});
  }
  return v;
}

class Recognition : public testing::TestWithParam<recog_case> {};

TEST_P(Recognition, OpenAcceptsOnlyTheRightContent) {
  const recog_case& c = GetParam();
  run_result r = run_kelpix({"-open", c.name}, {{c.name, c.data}});
  std::string line = c.accepted ? "o : Opened file " + c.name : "E : unknown file type : " + c.name;
  EXPECT_EQ(r.out, out_of({"C : open", line, ""}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Recognition, testing::ValuesIn(recognition_cases()),
                         [](const auto& info) { return info.param.label; });

// The files map holds "sub/x", so "sub" exists as a folder. A folder and a missing file give the
// same error.
TEST(Open, MissingFileAndFolderAreOfUnknownType) {
  run_result r = run_kelpix({"-open", "missing.dsk", "-open", "sub"}, {{"sub/x", "1"}});
  EXPECT_EQ(r.out, out_of({"C : open", "E : unknown file type : missing.dsk", "C : open",
                           "E : unknown file type : sub", ""}));
}
