// Names that are no regular file: a folder or a fifo in a writer's way is
// refused at once, and readers take regular files only.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/host_cases.h"
#include "support/param_name.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<host_case> special_file_cases() {
  return {
      {.name = "FolderIsRefused",
       .setup = [](const fs::path& d) { fs::create_directory(d / "t.dsk"); },
       .args = {"-saveas", "t.dsk"},
       .lines = "C : saveas\nE : Canot open file t.dsk\n",
       .check = [](const fs::path& d) { EXPECT_TRUE(fs::is_empty(d / "t.dsk")); }},
      {.name = "FifoIsRefusedAtOnce",
       .setup = [](const fs::path& d) { ::mkfifo((d / "t.tap").c_str(), 0644); },
       .args = {"-saveas", "t.tap"},
       .lines = "C : saveas\nE : Cannot create file t.tap\n",
       .check = [](const fs::path& d) { EXPECT_EQ(fs::status(d / "t.tap").type(), fs::file_type::fifo); }},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, HostFiles, ::testing::ValuesIn(special_file_cases()), row_name());

// A socket bound at P, left behind once its descriptor is closed.
void make_socket(const fs::path& p) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  ASSERT_LT(p.string().size(), sizeof a.sun_path);
  std::copy_n(p.c_str(), p.string().size(), a.sun_path);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  ::close(s);
}

// Readers take regular files only: a fifo never blocks the run. -write takes
// a fifo, device or socket as a file that holds nothing, unopened.
TEST(HostReaders, SpecialFilesAreRefusedAtOnce) {
  temp_dir tmp;
  const fs::path dir = tmp.path;
  ASSERT_EQ(::mkfifo((dir / "f.tap").c_str(), 0644), 0);
  make_socket(dir / "s");
  fs::create_directory(dir / "d");
  ASSERT_EQ(::mkfifo((dir / "d" / "p").c_str(), 0644), 0);
  put(dir / "d" / "a", "hi");
  process_result r = run_kelpix_in(dir, {"-open", "f.tap", "-dskscan", "f.tap", "-new", "tos4", "-write", "f.tap",
                                         "-write", "s", "-write", "/dev/null", "-import", "d"});
  ASSERT_FALSE(r.blocked);
  EXPECT_EQ(r.out,
            "C : open\nE : unknown file type : f.tap\n"
            "C : dskscan\n\n----====    dskinfo    ====----\n\nE : Cannot open file \xC2\xAB" "f.tap\xC2\xBB\n\n"
            "C : new\no : name changed to <ANEWDISK>\no : created empty image (format: tos4, size: 168kB, name: "
            "ANEWDISK)\n"
            "C : write\nE : file \xC2\xAB" "f.tap\xC2\xBB doesn't exist.\n"
            "C : write\nE : file \xC2\xAB" "s\xC2\xBB doesn't exist.\n"
            "C : write\nE : file \xC2\xAB" "/dev/null\xC2\xBB doesn't exist.\n"
            "C : import\nE : file \xC2\xAB" "d/p\xC2\xBB doesn't exist.\no : file \xC2\xAB" "d/a\xC2\xBB saved as "
            "\xC2\xAB" "A\xC2\xBB\nO : all files from \xC2\xAB" "d\xC2\xBB were imported.\n\n");
}

}  // namespace
