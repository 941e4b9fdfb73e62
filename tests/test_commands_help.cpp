// Help texts of the file commands, as "-help" prints them.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace {

// Each help block must stand between two empty lines, and the blocks must appear in the order of
// this table.
TEST(FileCommandsHelp, EachBlockFollowedByAnEmptyLine) {
  const std::vector<std::string> blocks = {
      " -delete <tosname[.dir]> [<tosname[.dir]> ...] \n\tDelete file(s) or folder(s) from image.\n"
      "\t(Subfolders included. No questions asked.)\n",
      " -export [<directory>]\n\tExtract all files from image to current or given folder.\n",
      " -import <directory>\n\tPut all files from folder into root directory of image.\n"
      "\t(without creating TOS headers! No subfolders!)\n",
      " -list\n\tList all files and folders.\n",
      " -mkdir <tosname> [<tosname> ...]\n\tCreate new folder(s).\n",
      " -move <tosname> <tosname>\n\tRename or move a file.\n",
      " -read <tosname> [<filename>]\n\tSave a single tos file to local file.\n",
      " -sexport [<directory>]\n\tStrip headers from all files and save them to current or given folder.\n"
      "\t(disappointing, isn't it? ;)\n",
      " -sread <tosname> [<filename>]\n\tStrip header from a single tos file and save it to local file.\n",
      " -write <filename> [<tosname>]\n\tWtite a single local file to image.\n",
  };
  run_result r = run_kelpix({"-help"});
  EXPECT_EQ(r.code, 0);
  std::size_t at = 0;
  for (const std::string& b : blocks) {
    // Searching for the block with "\n\n" before it and "\n" after it checks both empty lines in a
    // single find.
    std::size_t p = r.out.find("\n\n" + b + "\n");
    ASSERT_NE(p, std::string::npos) << b;
    // Because at starts at 0, the first block may not open the output, and each later block must
    // lie strictly after the one before.
    EXPECT_GT(p, at) << "keys in table order: " << b;
    at = p;
  }
}

}  // namespace
