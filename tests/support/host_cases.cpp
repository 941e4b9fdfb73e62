/*
 * Runs one host_case end to end. A fresh work folder gets a copy of source_image as src.img, and
 * the case's setup runs there. The binary then runs in that folder with -open src.img and the
 * case's arguments, user, report mode, file-size limit and fault rules. When the report goes to a
 * file, the printed lines are compared with the -open lines plus the case's own; after that the
 * case's check inspects the folder.
 */
#include "support/host_cases.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <stdexcept>

#include "support/faults.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

void PrintTo(const host_case& c, std::ostream* os) { *os << c.name; }

// The static is built by one run of the tool, the first time any case needs it, and shared by
// every later case in the process.
const std::string& source_image() {
  static const std::string bytes = run_kelpix({"-new", "tos140", "-rename", "hostcase", "-saveas", "src.img"})
                                       .files.at("src.img");
  return bytes;
}

// chmod after writing sets the mode exactly, whatever the umask was when the file was made.
void put(const fs::path& p, const std::string& data, mode_t mode) {
  std::ofstream(p, std::ios::binary) << data;
  ::chmod(p.c_str(), mode);
}

// lchown changes a link itself rather than its target; a failure throws so the setup cannot go on
// half done.
void own(const fs::path& p, uid_t uid) {
  if (::lchown(p.c_str(), uid, uid) != 0) throw std::runtime_error("chown " + p.string());
}

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void expect_file(const fs::path& p, const std::string& bytes) {
  EXPECT_EQ(fs::symlink_status(p).type(), fs::file_type::regular) << p;
  EXPECT_TRUE(slurp(p) == bytes) << p << " does not hold the expected bytes";
}

TEST_P(HostFiles, EachCasePrintsItsLinesAndLeavesItsBytes) {
  const host_case& c = GetParam();
  // Running as nobody and second-user setups need root, and fault rules need the preloadable shim;
  // lacking either skips the case instead of failing it.
  if ((c.second_user || c.who == run_as::nobody) && ::geteuid() != 0) GTEST_SKIP() << "a second user needs the tests to run as root";
  if (!c.faults.empty() && !fault_shim_loads()) GTEST_SKIP() << "the binary is linked statically: nothing can be preloaded";
  temp_dir tmp;
  const fs::path dir = tmp.path / "work";
  fs::create_directory(dir);
  // nobody must be able to reach and write the folder of the case.
  ::chmod(tmp.path.c_str(), 0755);
  ::chmod(dir.c_str(), 0777);
  put(dir / "src.img", source_image());
  c.setup(dir);
  std::vector<std::string> args = {"-open", "src.img"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  run_options opt = c.faults.empty() ? run_options{} : with_faults(c.faults);
  opt.who = c.who;
  opt.rep = c.rep;
  opt.fsize_limit = c.fsize_limit;
  process_result r = run_kelpix_in(dir, args, opt);
  ASSERT_FALSE(r.blocked);
  EXPECT_EQ(r.code, 0);
  if (c.rep == run_report::file) {
    std::string lines = c.lines;
    // {copy} becomes the name of an entry matching a dot, anything, "~", six lower-case letters or
    // digits and ".bak"; with several matches the last in sorted order wins, with none the
    // placeholder becomes empty.
    if (const auto at = lines.find("{copy}"); at != std::string::npos) {
      std::string copy;
      for (const std::string& name : entries(dir))
        if (std::regex_match(name, std::regex(R"(\..*~[a-z0-9]{6}\.bak)"))) copy = name;
      lines.replace(at, 6, copy);
    }
    EXPECT_EQ(r.out, opened + lines + "\n");
  }
  c.check(dir);
}
