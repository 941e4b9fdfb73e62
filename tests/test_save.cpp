// The names -save generates: never one that another run's disk or a folder
// holds, and a later -save of the same run replaces its own file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/host_file.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/texts.h"

namespace fs = std::filesystem;

namespace {

const std::string new140 =
    "C : new\no : name changed to <ANEWDISK>\n"
    "o : created empty image (format: tos140, size: 160kB, name: ANEWDISK)\n";

std::string stamp(std::time_t t) {
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", std::localtime(&t));
  return std::string("diskimage_tos140_") + buf;
}

struct save_case {
  std::string label;
  std::vector<std::string> taken;  // suffixes already on the host, "" = the name itself
  bool taken_by_folder;
  std::string suffix;  // of the name the run must write
};
void PrintTo(const save_case& c, std::ostream* os) { *os << c.label; }

class SaveNames : public ::testing::TestWithParam<save_case> {};

TEST_P(SaveNames, NeverReplaceAnotherRunsDisk) {
  const save_case& c = GetParam();
  // Every name the clock may give while the run starts.
  const std::time_t now = std::time(nullptr);
  std::set<std::string> stems;
  files_t in;
  for (std::time_t t = now - 2; t <= now + 30; ++t) {
    const std::string stem = stamp(t);
    stems.insert(stem);
    for (const std::string& s : c.taken) {
      if (c.taken_by_folder)
        in[stem + s + ".img/keep"] = "a folder";
      else
        in[stem + s + ".img"] = "another run's disk " + stem + s;
    }
  }
  run_result r = run_kelpix({"-new", "tos140", "-save", "-mkdir", "a", "-save"}, in);
  const std::string lead = "o : current image saved as ";
  const std::size_t at = r.out.find(lead);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string name = r.out.substr(at + lead.size(), r.out.find('\n', at) - at - lead.size());
  ASSERT_GT(name.size(), c.suffix.size() + 4);
  const std::string stem = name.substr(0, name.size() - c.suffix.size() - 4);
  EXPECT_TRUE(stems.count(stem)) << name;
  EXPECT_EQ(name, stem + c.suffix + ".img");
  // The second -save replaces the file the first one wrote, nothing else.
  EXPECT_EQ(r.out, new140 + "C : save\n" + lead + name + "\nC : mkdir\nO : directory " + laquo + " a " + raquo +
                       " created\nC : save\n" + lead + name + "\n\n");
  fixture_disk want("tos140");
  want.set_record(1, folder_record(0, "A", 1));
  expect_files(r, in, {{name, want.img()}});
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveNames,
                         ::testing::Values(save_case{"free", {}, false, ""},
                                           save_case{"name_taken", {""}, false, "_1"},
                                           save_case{"first_two_taken", {"", "_1"}, false, "_2"},
                                           save_case{"gap_is_used", {"", "_2"}, false, "_1"},
                                           save_case{"taken_by_a_folder", {""}, true, "_1"}),
                         [](const auto& info) { return info.param.label; });

TEST(SaveNew, NeverReplacesAndLeavesNoTemporaryFile) {
  temp_dir dir;
  const std::string data = "new bytes";
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::string fresh = (dir.path / "fresh.img").string();
  EXPECT_EQ(save_new_host_file(fresh, p, data.size()).status, save_status::ok);
  EXPECT_EQ(dir.read("fresh.img"), data);

  const std::string old = dir.write("old.img", "keep me");
  EXPECT_EQ(save_new_host_file(old, p, data.size()).status, save_status::taken);
  EXPECT_EQ(dir.read("old.img"), "keep me");

  // A link counts as taken even when it leads nowhere.
  fs::create_symlink(dir.path / "nowhere", dir.path / "link.img");
  EXPECT_EQ(save_new_host_file((dir.path / "link.img").string(), p, data.size()).status, save_status::taken);
  EXPECT_FALSE(fs::exists(dir.path / "nowhere"));

  EXPECT_EQ(save_new_host_file((dir.path / "no/such.img").string(), p, data.size()).status,
            save_status::cannot_create);

  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"fresh.img", "link.img", "old.img"}));
  // A new file gets the usual rights of the user's umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

}  // namespace
