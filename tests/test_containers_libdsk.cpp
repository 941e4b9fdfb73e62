// DSK and EDSK files written by the tool, read back by libdsk's own tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

bool have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string run(const std::string& cmd) {
  std::string out;
  if (std::FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct work_dir {
  fs::path path;
  work_dir() {
    std::string tmpl = (fs::temp_directory_path() / "kelpix-libdsk-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path = tmpl;
    // Our sectors are numbered from 0; tell libdsk through a private rc file.
    std::ofstream(path / ".libdskrc") << "[tos40]\ndescription = t\nsides = alt\ncylinders = 40\nheads = 1\n"
                                         "secsize = 256\nsectors = 16\nsecbase = 0\n\n"
                                         "[tos42]\ndescription = t\nsides = alt\ncylinders = 42\nheads = 1\n"
                                         "secsize = 256\nsectors = 16\nsecbase = 0\n";
  }
  ~work_dir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string write(const std::string& name, const std::string& data) const {
    std::ofstream(path / name, std::ios::binary) << data;
    return (path / name).string();
  }
};

bool has_line(const std::string& text, const std::string& key, const std::string& value) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::size_t k = line.find(key);
    if (k == std::string::npos) continue;
    std::string rest = line.substr(k + key.size());
    rest.erase(0, rest.find_first_not_of(" \t"));
    if (rest == value) return true;
  }
  return false;
}

}  // namespace

TEST(Libdsk, DskidSeesTheGeometryWeWrote) {
  if (!have("dskid")) GTEST_SKIP() << "dskid not installed";
  work_dir w;
  struct c {
    std::string format, cyls, heads;
  };
  for (const c& k : {c{"tos140", "40", "1"}, c{"tos620", "80", "2"}, c{"tos4", "42", "1"}}) {
    run_result r = run_kelpix({"-new", k.format, "-saveas", "a.dsk", "-saveas", "b.edsk"});
    for (const std::string name : {"a.dsk", "b.dsk"}) {
      std::string p = w.write(name, r.files[name]);
      std::string out = run("HOME='" + w.path.string() + "' dskid '" + p + "'");
      EXPECT_TRUE(has_line(out, "Cylinders:", k.cyls)) << k.format << " " << name << "\n" << out;
      EXPECT_TRUE(has_line(out, "Heads:", k.heads)) << out;
      EXPECT_TRUE(has_line(out, "Sectors:", "16")) << out;
      EXPECT_TRUE(has_line(out, "Sector size:", "256")) << out;
      EXPECT_NE(out.find(name == "a.dsk" ? "DSK driver" : "Extended .DSK driver"), std::string::npos) << out;
    }
  }
}

TEST(Libdsk, DsktransReadsEverySector) {
  if (!have("dsktrans")) GTEST_SKIP() << "dsktrans not installed";
  work_dir w;
  for (const std::string format : {"tos140", "tos4"}) {
    run_result r = run_kelpix({"-new", format, "-rename", "checked", "-saveas", "a.img", "-saveas", "a.dsk",
                               "-saveas", "b.edsk"});
    for (const std::string name : {"a.dsk", "b.dsk"}) {
      std::string in = w.write(name, r.files[name]);
      fs::path out = w.path / "out.raw";
      fs::remove(out);
      std::string geometry = format == "tos4" ? "tos42" : "tos40";
      std::string log = run("HOME='" + w.path.string() + "' dsktrans -format " + geometry + " -otype raw '" + in +
                            "' '" + out.string() + "'");
      // Sector ids 0..15 are the positions in the file, so the dump is the IMG file.
      EXPECT_TRUE(slurp(out) == r.files["a.img"]) << format << " " << name << "\n" << log.substr(log.size() > 400 ? log.size() - 400 : 0);
    }
  }
}
