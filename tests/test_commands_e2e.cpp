// A user's session through the built tool: files in, listed, out, deleted,
// saved, and the saved disk opened again in a later run.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/texts.h"

namespace {
const std::string games = "\xE2\x94\x94" "1:GAMES   \t---------------------------------------------- \t \t \n";
const std::string big_line =
    "\xE2\x94\x82 \xE2\x94\x94" "big.bin        3000\t binary\t       \t   3000\t       \t  \t \t \n";

TEST(FileCommandsFlow, ASavedSessionOpensAgainWithItsFiles) {
  const std::string big(3000, 'x');
  // The listing expects c.cod as 7 bytes of type CODE with start 32768 and length 2, and -sread in
  // the second run keeps only "ab", so the trailing two bytes are the body and the five before
  // them are the header.
  const std::string code = std::string("\x03\x02\x00\x00\x80", 5) + "ab";
  // The tosname "1:big.bin" puts the file into folder 1, which the preceding -mkdir creates, and
  // the tool reports it as 1=BIG.BI.
  run_result a = run_kelpix({"-new", "tos140", "-mkdir", "games", "-write", "a.txt", "-write", "big.bin", "1:big.bin",
                             "-write", "c.cod", "-list", "-export", "out", "-delete", "a.txt", "-saveas", "d.img"},
                            {{"a.txt", "hello"}, {"big.bin", big}, {"c.cod", code}});
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.out,
            "C : new\n"
            "o : name changed to <ANEWDISK>\n"
            "o : created empty image (format: tos140, size: 160kB, name: ANEWDISK)\n"
            "C : mkdir\nO : directory " + laquo + " games " + raquo + " created\n"
            "C : write\no : file " + laquo + "a.txt" + raquo + " saved as " + laquo + "A.TXT" + raquo + "\n"
            "C : write\no : file " + laquo + "big.bin" + raquo + " saved as " + laquo + "1=BIG.BI" + raquo + "\n"
            "C : write\no : file " + laquo + "c.cod" + raquo + " saved as " + laquo + "C.COD" + raquo + "\n"
            "C : list\n" + list_head + "ANEWDISK\n" + games + big_line +
            "\xE2\x94\x94" "a.txt               5\t binary\t       \t      5\t       \t  \t \t \n"
            "\xE2\x94\x94" "c.cod               7\t   CODE\t  32768\t      2\t       \t  \t \t \n"
            "C : export\n"
            "o : File a.txt saved as out/a.txt\n"
            "o : File big.bin saved as out/1_big.bin\n"
            "o : File c.cod saved as out/c.cod\n"
            "O : all files exported to  folder 'out'\n"
            "C : delete\nO : " + laquo + " a.txt " + raquo + " was deleted\n"
            "C : saveas\no : current image saved as d.img\n\n");
  // Export names a file from folder 1 with a "1_" prefix, so big.bin arrives as out/1_big.bin
  // beside the root files.
  EXPECT_EQ(a.files["out/a.txt"], "hello");
  EXPECT_EQ(a.files["out/1_big.bin"], big);
  EXPECT_EQ(a.files["out/c.cod"], code);
  // 163840 bytes is 160 × 1024, the "160kB" that -new reports for tos140.
  ASSERT_EQ(a.files["d.img"].size(), 163840u);

  // The second run is given only d.img, so everything it lists or reads must have come through the
  // saved image; a.txt was deleted before -saveas and must not reappear.
  run_result b = run_kelpix({"-open", "d.img", "-list", "-read", "1:big.bin", "-sread", "c.cod", "c.bin"},
                            {{"d.img", a.files["d.img"]}});
  EXPECT_EQ(b.out, "C : open\no : Opened file d.img\nC : list\n" + list_head + "ANEWDISK\n" + games + big_line +
                       "\xE2\x94\x94" "c.cod               7\t   CODE\t  32768\t      2\t       \t  \t \t \n"
                       "C : read\no : File big.bin saved as 1:big.bin\n"
                       "C : sread\no : File c.cod saved as c.bin\n\n");
  // The local name passed to -read is used as given, colon included.
  EXPECT_EQ(b.files["1:big.bin"], big);
  EXPECT_EQ(b.files["c.bin"], "ab");
}

}  // namespace
