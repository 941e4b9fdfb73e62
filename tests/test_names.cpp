// Name conversions between host text, TOS names and internal keys.
#include <gtest/gtest.h>

#include "core/command.h"
#include "support/param_name.h"

namespace {

// Builds the 12-byte key the rows expect: the folder byte, the name padded with blanks and cut to
// 8 bytes, then the extension padded and cut to 3. For example, key(3, "GAME", "BAS") gives byte 3
// followed by "GAME    BAS".
std::string key(int parent, const std::string& name, const std::string& ext) {
  std::string k(1, static_cast<char>(parent));
  k += (name + "        ").substr(0, 8);
  k += (ext + "   ").substr(0, 3);
  return k;
}

// One row holds a label, which PrintTo shows as the test name, the host text typed, and the three
// expected parts of its key. Rows ending in .dir expect 0x80 added to the folder byte, so
// "2:work.dir" gives 0x82.
struct internal_case {
  std::string name;
  std::string typed;
  int parent;
  std::string tos_name;
  std::string ext;
  friend void PrintTo(const internal_case& r, std::ostream* os) { *os << r.name; }
};

class OsToInternal : public ::testing::TestWithParam<internal_case> {};

// Checks the form returning an optional against the form filling an out string. Because out starts
// as "unchanged", the last check shows the second form really wrote the key.
TEST_P(OsToInternal, BuildsTheTwelveByteKey) {
  const auto& c = GetParam();
  auto k = command::os_to_internal(c.typed);
  ASSERT_TRUE(k.has_value()) << c.typed;
  EXPECT_EQ(*k, key(c.parent, c.tos_name, c.ext)) << c.typed;
  std::string out = "unchanged";
  EXPECT_TRUE(command::os_to_internal(c.typed, out));
  EXPECT_EQ(out, *k);
}

// Trailing blanks of each part are cut before other blanks become '_', so "name   .b  " gives NAME
// and B, while "   .txt" gives "___". The name splits at the first dot. The folder prefix reads
// like a number, with optional blank, sign, leading zeros and trailing text before the colon. Tab
// and 0x80 become '#', 0x7F becomes '$', and each multi-byte sequence named in a label maps to one
// character.
INSTANTIATE_TEST_SUITE_P(
    Examples, OsToInternal,
    ::testing::Values(
        internal_case{"lower_case_name", "readme.txt", 0x00, "README", "TXT"},
        internal_case{"upper_case_name", "README.TXT", 0x00, "README", "TXT"},
        internal_case{"folder_prefix", "3:game.bas", 0x03, "GAME", "BAS"},
        internal_case{"folder_key_in_folder_2", "2:work.dir", 0x82, "WORK", "DIR"},
        internal_case{"folder_key", "x.dir", 0x80, "X", "DIR"},
        internal_case{"folder_key_any_case", "X.Dir", 0x80, "X", "DIR"},
        internal_case{"dir_without_dot_is_a_name", "dir", 0x00, "DIR", ""},
        internal_case{"blank_becomes_underscore", "my fl.b", 0x00, "MY_FL", "B"},
        internal_case{"name_cut_to_8", "verylongname.bas", 0x00, "VERYLONG", "BAS"},
        internal_case{"extension_cut_to_3", "a.text", 0x00, "A", "TEX"},
        internal_case{"split_at_the_first_dot", "a.b.c", 0x00, "A", "B.C"},
        internal_case{"colon_after_prefix_becomes_equals", "1:a:b", 0x01, "A=B", ""},
        internal_case{"plus_becomes_star", "a+b", 0x00, "A*B", ""},
        internal_case{"empty_text", "", 0x00, "", ""},
        internal_case{"leading_blanks", "   .txt", 0x00, "___", "TXT"},
        internal_case{"control_byte_becomes_hash", "a\tb", 0x00, "A#B", ""},
        internal_case{"delete_byte_becomes_dollar", "a\x7f", 0x00, "A$", ""},
        internal_case{"byte_0x80_becomes_hash", "a\x80", 0x00, "A#", ""},
        internal_case{"utf8_letter_becomes_two_hashes", "caf\xC3\xA9", 0x00, "CAF##", ""},
        internal_case{"pound_sign_becomes_backtick", "\xC2\xA3x", 0x00, "`X", ""},
        internal_case{"two_byte_letters_become_backticks", "\xC5\x82\xC5\x81", 0x00, "``", ""},
        internal_case{"diagonal_becomes_slash", "a\xE2\x95\xB1" "b", 0x00, "A/B", ""},
        internal_case{"prefix_after_blank", " 7:x", 0x07, "X", ""},
        internal_case{"prefix_with_plus", "+7:x", 0x07, "X", ""},
        internal_case{"prefix_digits_then_text", "7abc:x", 0x07, "X", ""},
        internal_case{"prefix_leading_zeros", "007:x", 0x07, "X", ""},
        internal_case{"prefix_0", "0:x", 0x00, "X", ""},
        internal_case{"prefix_15", "15:x", 0x0F, "X", ""},
        internal_case{"trailing_blanks", "name   .b  ", 0x00, "NAME", "B"}),
    row_name());

// Each prefix here is empty, not a number, negative, above 15 or beyond int range. Both forms
// refuse it, and the out string keeps its old value.
TEST(OsToInternal, RefusesBadFolderPrefixes) {
  for (const std::string t : {":x", "ab:x", "-1:x", "16:x", "99999999999:x", " :x", "+:x"}) {
    EXPECT_FALSE(command::os_to_internal(t).has_value()) << t;
    std::string out = "unchanged";
    EXPECT_FALSE(command::os_to_internal(t, out)) << t;
    EXPECT_EQ(out, "unchanged");
  }
}

// os_to_tos undoes tos_to_os for '*', '/' and '`', then cuts the whole text to 8 bytes without
// splitting at the dot. So "abcdefgh.txt" keeps "ABCDEFGH", and "3:data.bin" becomes "3=DATA.B",
// its colon turned into '=' rather than read as a folder.
TEST(NameConversions, OsToTosUndoesTosToOsAndCutsToEightBytes) {
  std::string s = "A*B/C`";
  command::tos_to_os(s);
  EXPECT_EQ(s, "a+b\xE2\x95\xB1" "c\xC2\xA3");
  command::os_to_tos(s);
  EXPECT_EQ(s, "A*B/C`");

  std::string l = "abcdefgh.txt";
  command::os_to_tos(l);
  EXPECT_EQ(l, "ABCDEFGH");
  std::string c = "3:data.bin";
  command::os_to_tos(c);
  EXPECT_EQ(c, "3=DATA.B");
  // Each two-byte sequence becomes one backtick, so six bytes give three.
  std::string h = "\xC2\xA3\xC5\x82\xC5\x81";
  command::os_to_tos(h);
  EXPECT_EQ(h, "```");
}

// Only ASCII letters change case; the two bytes of the UTF-8 letter pass through both calls
// unchanged.
TEST(NameConversions, CaseMappingLeavesHighBytes) {
  std::string s = "aZ\xC3\xA9z";
  command::upcase(s);
  EXPECT_EQ(s, "AZ\xC3\xA9Z");
  command::lowcase(s);
  EXPECT_EQ(s, "az\xC3\xA9z");
}

// rtrim cuts trailing ' ' but not tabs, and returns a string of blanks alone as it was.
// replace_all resumes after each inserted text, so "aaa" becomes six a's instead of growing
// without end.
TEST(NameConversions, RtrimCutsOnlyTrailingBlanksAndReplaceAllDoesNotRescan) {
  EXPECT_EQ(command::rtrim("ab  "), "ab");
  EXPECT_EQ(command::rtrim("  "), "  ");
  EXPECT_EQ(command::rtrim(""), "");
  EXPECT_EQ(command::rtrim("ab\t"), "ab\t");
  std::string s = "aaa";
  command::replace_all(s, "a", "aa");
  EXPECT_EQ(s, "aaaaaa");
}

// parse_int skips leading white space, takes one sign and reads digits up to the first other byte.
// It fails when no digit comes or the value leaves int range, so 2147483648 fails, one past the
// largest int.
TEST(ParseInt, ReadsLikeStrtol) {
  EXPECT_EQ(command::parse_int("1x"), 1);
  EXPECT_EQ(command::parse_int(" \t-12"), -12);
  EXPECT_EQ(command::parse_int("+5"), 5);
  EXPECT_EQ(command::parse_int("2147483647"), 2147483647);
  // The minimum is written as a subtraction because the literal 2147483648 does not fit an int.
  EXPECT_EQ(command::parse_int("-2147483648"), -2147483647 - 1);
  EXPECT_FALSE(command::parse_int("2147483648"));
  EXPECT_FALSE(command::parse_int("x1"));
  EXPECT_FALSE(command::parse_int(""));
  EXPECT_FALSE(command::parse_int("-"));
  EXPECT_FALSE(command::parse_int("99999999999999999999999"));
}

}  // namespace
