// -save and -saveas: the writer a name's ending chooses, what is refused
// before any host file is touched, the name -save generates and never
// reuses, and what a failed or a replacing save leaves of the old file.
// How a save meets links, owners, limits and full disks is in the
// test_host_*.cpp files, what it leaves after a fault in test_host_faults.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "containers/command_saveas.h"
#include "host/file.h"
#include "support/capture.h"
#include "support/e2e.h"
#include "support/faults.h"
#include "support/fixtures.h"
#include "support/texts.h"

namespace fs = std::filesystem;

namespace {

const std::string new140 =
    "C : new\no : name changed to <ANEWDISK>\n"
    "o : created empty image (format: tos140, size: 160kB, name: ANEWDISK)\n";

// --- the writer a name chooses, and what is refused before any file ---------

TEST(Saveas, EndingsChooseTheWriter) {
  struct c {
    std::string name;
    std::string line;
  };
  for (const c& k : {c{"out.IMG", "E : unknown file type : out.IMG"}, c{"ab", "E : unknown file type : ab"},
                     c{"", "E : unknown file type : "}, c{"x.tap", "TAP file «x.tap» created."},
                     c{"img", "E : unknown file type : img"}, c{"x.img", "o : current image saved as x.img"},
                     c{".raw", "o : current image saved as .raw"}, c{"x.dsk", "o : current image saved as x.dsk"}}) {
    run_result r = run_kelpix({"-new", "tos4", "-saveas", k.name});
    EXPECT_EQ(r.out.substr(r.out.find("C : saveas")), out_of({"C : saveas", k.line, ""}));
    EXPECT_EQ(r.files.size(), k.line[0] != 'E' ? 1u : 0u) << k.name;
  }
}

TEST(Saveas, DoubleSidedIsRefusedBeforeAnyFileIsTouched) {
  for (const std::string name : {"x.img", "x.raw", "x.dsk", "x.edsk"}) {
    run_result r = run_kelpix({"-new", "tos140ds", "-saveas", name}, {{"x.dsk", "old"}, {"x.img", "old"}});
    EXPECT_NE(r.out.find("C : saveas\nE : cannot write to double sided images. Yet.\n"), std::string::npos);
    EXPECT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files["x.dsk"], "old");
    EXPECT_EQ(r.files["x.img"], "old");
  }
}

// With no disk in memory no writer touches a host file: not after -open of
// a file that no reader accepts (saving it over itself would destroy it),
// not after a format that does not exist, not with no command before.
TEST(Saveas, NoDiskInMemoryMeansNoHostFileIsTouched) {
  const std::string no_disk = "E : no disk in memory; nothing saved.";
  const std::string odd = fixture_disk("tos140").img() + "x";  // one byte too long for any format
  run_result r = run_kelpix({"-open", "game.img", "-saveas", "game.img", "-new", "bogus", "-saveas", "e.raw",
                             "-saveas", "e.dsk", "-saveas", "e.edsk", "-saveas", "e.tap", "-saveas", "ab", "-saveas",
                             "out.IMG", "-save"},
                            {{"game.img", odd}, {"e.dsk", "old"}});
  // A name that chooses no writer gets the plain unknown-type line, -save
  // with no generated name among them.
  EXPECT_EQ(r.out, out_of({"C : open", "E : unknown file type : game.img", "C : saveas", no_disk, "C : new",
                           "E : Unknown format bogus", "C : saveas", no_disk, "C : saveas", no_disk, "C : saveas",
                           no_disk, "C : saveas", no_disk, "C : saveas", "E : unknown file type : ab", "C : saveas",
                           "E : unknown file type : out.IMG", "C : save", "E : unknown file type : ", ""}));
  EXPECT_EQ(r.files.size(), 2u);
  EXPECT_TRUE(r.files["game.img"] == odd);
  EXPECT_EQ(r.files["e.dsk"], "old");

  run_result first = run_kelpix({"-saveas", "e.img"});
  EXPECT_EQ(first.out, out_of({"C : saveas", no_disk, ""}));
  EXPECT_TRUE(first.files.empty());
}

TEST(Saveas, TargetThatCannotBeCreatedIsReportedAndNothingIsWritten) {
  run_result r = run_kelpix({"-new", "tos4", "-saveas", "sub.img", "-saveas", "sub.dsk", "-saveas", "no/x.raw"},
                            {{"sub.img/keep", "1"}, {"sub.dsk/keep", "2"}});
  EXPECT_EQ(r.out.substr(r.out.find("C : saveas")),
            out_of({"C : saveas", "E : Cannot create file sub.img", "C : saveas", "E : Canot open file sub.dsk",
                    "C : saveas", "E : Cannot create file no/x.raw", ""}));
  EXPECT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files["sub.img/keep"], "1");
}

// --- the name -save generates ------------------------------------------------

TEST(Save, UsesTheGeneratedName) {
  run_result r = run_kelpix({"-new", "tos140", "-save"});
  ASSERT_EQ(r.files.size(), 1u);
  const std::string name = r.files.begin()->first;
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(diskimage_tos140_\d{8}_\d{6}\.img)"))) << name;
  EXPECT_EQ(name.size(), 36u);
  EXPECT_NE(r.out.find("C : save\no : current image saved as " + name + "\n"), std::string::npos);
  EXPECT_TRUE(r.files.begin()->second == fixture_disk("tos140").img());
}

// The stamp of the generated name is local time: it follows TZ (the same
// code reads /etc/localtime when TZ is unset).
TEST(Save, NameFollowsTheTimeZone) {
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  auto stamp_now = [] { return save_stem(std::time(nullptr)) + ".img"; };
  for (const char* tz : {"UTC0", "JST-9", "<-0330>3:30"}) {
    SCOPED_TRACE(tz);
    setenv("TZ", tz, 1);
    tzset();
    const std::string before = stamp_now();
    run_result r = run_kelpix({"-new", "tos140", "-save"});
    const std::string after = stamp_now();
    ASSERT_EQ(r.files.size(), 1u);
    const std::string name = r.files.begin()->first;
    // Fixed-width stamps: text order is time order.
    EXPECT_TRUE(before <= name && name <= after) << name << " between " << before << " and " << after;
  }
  if (saved)
    setenv("TZ", saved->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(Save, WritesOnlyUnderTheNameFromNewAndNeverDoubleSided) {
  fixture_disk d = busy_disk("tos4");
  run_result none = run_kelpix({"-open", "a.dsk", "-save"}, {{"a.dsk", dsk_file(d)}});
  EXPECT_EQ(none.out, out_of({"C : open", "o : Opened file a.dsk", "C : save", "E : unknown file type : ", ""}));
  EXPECT_EQ(none.files.size(), 1u);

  run_result after = run_kelpix({"-new", "tos140", "-open", "a.dsk", "-save"}, {{"a.dsk", dsk_file(d)}});
  ASSERT_EQ(after.files.size(), 2u);
  for (const auto& [name, data] : after.files)
    if (name != "a.dsk") {
      EXPECT_TRUE(std::regex_match(name, std::regex(R"(diskimage_tos140_\d{8}_\d{6}\.img)"))) << name;
      EXPECT_TRUE(data == d.img());
    }

  run_result ds = run_kelpix({"-new", "tos4ds", "-save"});
  EXPECT_NE(ds.out.find("C : save\nE : cannot write to double sided images. Yet.\n"), std::string::npos);
  EXPECT_TRUE(ds.files.empty());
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
    const std::string stem = save_stem(t);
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

// The names that "-save" lines report, in order.
std::vector<std::string> saved_names(const std::string& out) {
  static const std::regex line("o : current image saved as (\\S+)");
  std::vector<std::string> names;
  for (auto m = std::sregex_iterator(out.begin(), out.end(), line); m != std::sregex_iterator(); ++m)
    names.push_back((*m)[1]);
  return names;
}

// Two disks of one run are two files, however close their -new: a file an
// earlier disk was saved to is taken for every later one, while each disk
// still replaces its own file.
TEST(Save, EveryDiskOfARunKeepsItsFile) {
  const files_t in = {{"a.bin", "first disk"}, {"b.bas", "second disk"}, {"other.img", busy_disk("tos140").img()}};
  auto disk_with = [&](const std::string& file) {
    run_result r = run_kelpix({"-new", "tos140", "-write", file, "-saveas", "w.img"}, in);
    return r.files["w.img"];
  };
  const std::string first = disk_with("a.bin"), second = disk_with("b.bas");

  run_result two = run_kelpix({"-new", "tos140", "-write", "a.bin", "-save", "-new", "tos140", "-write", "b.bas",
                               "-save", "-save"},
                              in);
  const std::vector<std::string> names = saved_names(two.out);
  ASSERT_EQ(names.size(), 3u) << two.out;
  EXPECT_NE(names[0], names[1]) << "within one second the names repeat; the second disk needs the next free one";
  EXPECT_EQ(names[1], names[2]) << "the second disk's second -save replaces its own file";
  expect_files(two, in, {{names[0], first}, {names[1], second}});

  run_result opened = run_kelpix({"-new", "tos140", "-write", "a.bin", "-save", "-open", "other.img", "-save"}, in);
  const std::vector<std::string> both = saved_names(opened.out);
  ASSERT_EQ(both.size(), 2u) << opened.out;
  EXPECT_EQ(both[1], both[0].substr(0, both[0].size() - 4) + "_1.img");
  expect_files(opened, in, {{both[0], first}, {both[1], in.at("other.img")}});
}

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

// Another program that takes the generated name while -save flushes its
// bytes keeps its file; the run saves under the next free name.
TEST(SaveNew, ANameTakenDuringTheFlushStaysTheOtherProgramsFile) {
  if (!fault_shim_loads()) GTEST_SKIP() << "the binary is linked statically: nothing can be preloaded";
  temp_dir tmp;
  const std::time_t start = std::time(nullptr);
  std::set<std::string> theirs;
  run_options opt = with_faults("fdatasync@1=STOP");
  opt.on_stop = [&] {
    // The name the run is about to take is one of these.
    for (std::time_t t = start - 1; t <= std::time(nullptr); ++t) {
      const std::string name = save_stem(t) + ".img";
      tmp.write(name, "their disk " + name);
      theirs.insert(name);
    }
  };
  const process_result r = run_kelpix_in(tmp.path, {"-new", "tos140", "-save"}, opt);
  ASSERT_FALSE(theirs.empty()) << "the run never stopped";
  std::string mine;
  const files_t left = folder_entries(tmp.path);
  for (const auto& [name, bytes] : left) {
    if (theirs.count(name)) {
      EXPECT_EQ(bytes, "their disk " + name) << "the other program's file was written over";
    } else {
      EXPECT_TRUE(mine.empty()) << "the run wrote " << mine << " and " << name;
      mine = name;
    }
  }
  EXPECT_TRUE(std::regex_match(mine, std::regex(R"(diskimage_tos140_\d{8}_\d{6}_1\.img)"))) << mine;
  EXPECT_EQ(r.out, new140 + "C : save\no : current image saved as " + mine + "\n\n");
  EXPECT_TRUE(left.count(mine) && left.at(mine) == fixture_disk("tos140").img());
}

// --- what a save leaves of the old file ---------------------------------------

// Under a file-size limit each writer says why and leaves the old file as
// it was: -saveas over an IMG and a DSK file, -save under its generated
// name. Nothing else appears in the folder.
TEST(Save, SizeLimitKeepsEveryOldFileAndSaysWhy) {
  temp_dir tmp;
  tmp.write("old.img", "precious");
  tmp.write("old.dsk", "precious too");
  run_options opt;
  opt.fsize_limit = 100000;
  const process_result r =
      run_kelpix_in(tmp.path, {"-new", "tos140", "-saveas", "old.img", "-saveas", "old.dsk", "-save"}, opt);
  EXPECT_EQ(r.code, 0);
  const std::string lead = new140 + "C : saveas\nE : cannot write file old.img (File too large)\n"
                                    "C : saveas\nE : cannot write file old.dsk (File too large)\n"
                                    "C : save\nE : cannot write file ";
  ASSERT_EQ(r.out.substr(0, lead.size()), lead);
  EXPECT_TRUE(std::regex_match(r.out.substr(lead.size()),
                               std::regex(R"(diskimage_tos140_\d{8}_\d{6}\.img \(File too large\)\n\n)")))
      << r.out;
  EXPECT_EQ(folder_entries(tmp.path), (files_t{{"old.dsk", "precious too"}, {"old.img", "precious"}}));
}

TEST(Saveas, OverwritesAnExistingFile) {
  fixture_disk d = busy_disk("tos4");
  run_result r = run_kelpix({"-open", "a.img", "-new", "tos4", "-saveas", "a.img"}, {{"a.img", d.img()}});
  EXPECT_TRUE(r.files["a.img"] == fixture_disk("tos4").img());
  EXPECT_EQ(r.files.size(), 1u);  // no temporary file left behind
}

TEST(SaveState, KeepsPermissionBits) {
  temp_dir tmp;
  const std::string target = tmp.write("old.dsk", "x");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  load_into_image("tos4");
  captured([&] { command_saveas().exec(target); });
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(slurp(fs::path(target)), dsk_file(fixture_disk("tos4")));
}

}  // namespace
