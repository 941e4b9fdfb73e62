// Files of the disk that meet in one host file on -export: the first keeps
// it, each later one is reported and written nowhere, whether their names
// coincide or the host's links make two names one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Saves e.img in D with a file per name, each "bytes of NAME", and takes the
// host files away again, so that the test can put its links in their place.
int disk_of(const fs::path& d, const std::vector<std::string>& names) {
  std::vector<std::string> args = {"-new", "tos140"};
  for (const std::string& name : names) {
    std::ofstream(d / name, std::ios::binary) << "bytes of " + name;
    args.insert(args.end(), {"-write", name});
  }
  args.insert(args.end(), {"-saveas", "e.img"});
  const int code = run_kelpix_in(d, args).code;
  for (const std::string& name : names) fs::remove(d / name);
  return code;
}

// The lines of "-export" from e.img into D.
std::string export_lines(const fs::path& d) {
  const process_result r = run_kelpix_in(d, {"-open", "e.img", "-export"});
  return r.out.substr(r.out.find("C : export\n"));
}

// Two files whose host names coincide: the first keeps its host file, the
// second is reported and written nowhere.
TEST(ExportClash, SecondFileNeverReplacesTheFirst) {
  run_result r = run_kelpix({"-new", "tos140", "-mkdir", "d", "-write", "root.bin", "1_x", "-write", "sub.bin", "1:x",
                             "-export", "out"},
                            {{"root.bin", "root file"}, {"sub.bin", "folder file"}});
  const std::string tail = r.out.substr(r.out.find("C : export\n"));
  EXPECT_EQ(tail,
            "C : export\n"
            "o : File 1_x saved as out/1_x\n"
            "E : File «1:x» not saved: out/1_x already holds file «1_x».\n"
            "O : all files exported to  folder 'out'\n\n");
  EXPECT_EQ(r.files.at("out/1_x"), "root file");
  EXPECT_EQ(std::count_if(r.files.begin(), r.files.end(), [](const auto& f) { return f.first.rfind("out/", 0) == 0; }),
            1);
}

// A new file's clash is found by the folder it would be made in, however
// that folder is named: a dangling link a -> $PWD/b makes files a and b one.
TEST(ExportClash, ADanglingLinkToALaterNameIsThatFile) {
  temp_dir tmp;
  const fs::path d = fs::canonical(tmp.path);
  ASSERT_EQ(disk_of(d, {"a", "b"}), 0);
  fs::create_symlink(d / "b", d / "a");
  EXPECT_EQ(export_lines(d),
            "C : export\n"
            "o : File a saved as ./a\n"
            "E : File «b» not saved: ./b already holds file «a».\n"
            "O : all files exported to  folder '.'\n\n");
  EXPECT_TRUE(fs::is_symlink(d / "a"));
  EXPECT_EQ(slurp(d / "b"), "bytes of a");
}

// The file an export writes decides a clash, not its name: a link to the
// name of a later file, or two hard links of one file.
TEST(ExportClash, LinksAndHardLinksAreOneFile) {
  temp_dir tmp;
  const fs::path& d = tmp.path;
  ASSERT_EQ(disk_of(d, {"s4.bin", "s5.bin", "s6.bin", "s7.bin"}), 0);
  fs::create_symlink("s5.bin", d / "s4.bin");
  std::ofstream(d / "s6.bin", std::ios::binary) << "old";
  fs::create_hard_link(d / "s6.bin", d / "s7.bin");
  EXPECT_EQ(export_lines(d),
            "C : export\n"
            "o : File s4.bin saved as ./s4.bin\n"
            "E : File «s5.bin» not saved: ./s5.bin already holds file «s4.bin».\n"
            "o : File s6.bin saved as ./s6.bin\n"
            "E : File «s7.bin» not saved: ./s7.bin already holds file «s6.bin».\n"
            "O : all files exported to  folder '.'\n\n");
  EXPECT_TRUE(fs::is_symlink(d / "s4.bin"));
  EXPECT_EQ(slurp(d / "s5.bin"), "bytes of s4.bin");
  EXPECT_EQ(slurp(d / "s6.bin"), "bytes of s6.bin");
  EXPECT_EQ(fs::hard_link_count(d / "s7.bin"), 2u);
}

}  // namespace
