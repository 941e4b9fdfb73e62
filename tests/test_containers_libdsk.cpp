// DSK and EDSK files written by the tool, read back by libdsk's own tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/host_tools.h"

namespace fs = std::filesystem;

namespace {


// Our sectors are numbered from 0; tell libdsk through a private rc file.
struct work_dir : temp_dir {
  // Tests below set HOME to this directory so libdsk's tools read this .libdskrc. Each section is
  // a geometry name for -format: 40, 42 or 80 cylinders of 16 sectors of 256 bytes, and the last
  // one numbers its sectors from 1 instead of 0.
  work_dir() {
    write(".libdskrc",
          "[tos40]\ndescription = t\nsides = alt\ncylinders = 40\nheads = 1\n"
          "secsize = 256\nsectors = 16\nsecbase = 0\n\n"
          "[tos42]\ndescription = t\nsides = alt\ncylinders = 42\nheads = 1\n"
          "secsize = 256\nsectors = 16\nsecbase = 0\n\n"
          "[tos80x2]\ndescription = t\nsides = alt\ncylinders = 80\nheads = 2\n"
          "secsize = 256\nsectors = 16\nsecbase = 0\n\n"
          "[tos40b1]\ndescription = t\nsides = alt\ncylinders = 40\nheads = 1\n"
          "secsize = 256\nsectors = 16\nsecbase = 1\n");
  }
};

// Finds key anywhere on each line and compares everything after it, minus leading blanks and tabs,
// with value exactly. For example, "Cylinders:   40" matches ("Cylinders:", "40"), but "Cylinders:
// 40 " does not, because trailing blanks are kept.
bool has_line(const std::string& text, const std::string& key, const std::string& value) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::size_t k = line.find(key);
    if (k == std::string::npos) continue;
    std::string rest = line.substr(k + key.size());
    // A rest of only blanks gives npos here and erase empties it, so such a line matches only an
    // empty value.
    rest.erase(0, rest.find_first_not_of(" \t"));
    if (rest == value) return true;
  }
  return false;
}

}  // namespace

TEST(Libdsk, DskidSeesTheGeometryWeWrote) {
  if (!have_tool("dskid")) GTEST_SKIP() << "dskid not installed";
  work_dir w;
  struct c {
    std::string format, cyls, heads;
  };
  // Each case pairs a format with the cylinder and head counts dskid should print: tos140 40 x 1,
  // tos620 80 x 2, tos4 42 x 1.
  for (const c& k : {c{"tos140", "40", "1"}, c{"tos620", "80", "2"}, c{"tos4", "42", "1"}}) {
    run_result r = run_kelpix({"-new", k.format, "-saveas", "a.dsk", "-saveas", "b.edsk"});
    for (const std::string name : {"a.dsk", "b.dsk"}) {
      std::string p = w.write(name, r.files[name]);
      // HOME points libdsk at the rc file in the work directory; stderr is merged so a failure
      // shows everything dskid printed.
      std::string out = run_capture("HOME='" + w.path.string() + "' dskid '" + p + "' 2>&1");
      EXPECT_TRUE(has_line(out, "Cylinders:", k.cyls)) << k.format << " " << name << "\n" << out;
      EXPECT_TRUE(has_line(out, "Heads:", k.heads)) << out;
      EXPECT_TRUE(has_line(out, "Sectors:", "16")) << out;
      EXPECT_TRUE(has_line(out, "Sector size:", "256")) << out;
      EXPECT_NE(out.find(name == "a.dsk" ? "DSK driver" : "Extended .DSK driver"), std::string::npos) << out;
    }
  }
}

TEST(Libdsk, DsktransReadsEverySector) {
  if (!have_tool("dsktrans")) GTEST_SKIP() << "dsktrans not installed";
  work_dir w;
  for (const std::string format : {"tos140", "tos4"}) {
    run_result r = run_kelpix({"-new", format, "-rename", "checked", "-saveas", "a.img", "-saveas", "a.dsk",
                               "-saveas", "b.edsk"});
    for (const std::string name : {"a.dsk", "b.dsk"}) {
      std::string in = w.write(name, r.files[name]);
      fs::path out = w.path / "out.raw";
      // Removing the previous dump stops a dsktrans run that writes nothing from being compared
      // against the last name's output.
      fs::remove(out);
      // tos4 has 42 cylinders and the others 40, so the rc section is chosen by cylinder count.
      std::string geometry = format == "tos4" ? "tos42" : "tos40";
      std::string log = run_capture("HOME='" + w.path.string() + "' dsktrans -format " + geometry + " -otype raw '" + in +
                            "' '" + out.string() + "'");
      // Sector ids 0..15 are the positions in the file, so the dump is the IMG file.
      EXPECT_TRUE(slurp(out) == r.files["a.img"]) << format << " " << name << "\n" << log.substr(log.size() > 400 ? log.size() - 400 : 0);
    }
  }
}

// DSK and EDSK files that libdsk writes from our IMG dump (sectors numbered
// from 0 or, as other tools number them, from 1, in the order of the dump)
// open as the same disk.
TEST(Libdsk, FilesLibdskWritesOpenAsTheSameDisk) {
  if (!have_tool("dsktrans")) GTEST_SKIP() << "dsktrans not installed";
  work_dir w;
  struct c {
    std::string format, geometry;
  };
  // The last case converts with secbase 1, so libdsk's file numbers sectors from 1 while the
  // tool's own files start at 0.
  for (const c& k : {c{"tos140", "tos40"}, c{"tos4", "tos42"}, c{"tos620", "tos80x2"}, c{"tos140", "tos40b1"}}) {
    // 3000 bytes span twelve 256-byte sectors, so the read-back covers more than one sector of the
    // file.
    std::string body(3000, 'q');
    run_result made = run_kelpix({"-new", k.format, "-rename", "libdsk", "-mkdir", "games", "-write", "f.bin",
                                  "1:f.bin", "-saveas", "a.img"},
                                 {{"f.bin", body}});
    std::string img = w.write("a.img", made.files["a.img"]);
    for (const std::string type : {"dsk", "edsk"}) {
      fs::path out = w.path / ("l-" + type + ".dsk");
      // Output is discarded, so the existence check below is the only sign the conversion worked.
      run_capture("HOME='" + w.path.string() + "' dsktrans -itype raw -otype " + type + " -format " + k.geometry +
                  " '" + img + "' '" + out.string() + "' >/dev/null 2>&1");
      ASSERT_TRUE(fs::exists(out)) << k.format << " " << type;
      // The converted file goes in as l.dsk; -info prints the lines checked below, and both the
      // file and the whole disk are read back out.
      run_result r = run_kelpix({"-open", "l.dsk", "-info", "-read", "1:f.bin", "f.out", "-saveas", "back.img"},
                                {{"l.dsk", slurp(out)}});
      EXPECT_NE(r.out.find("C : open\no : Opened file l.dsk\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("o : Image format   : " + k.format + "\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("o : Root directory : LIBDSK  \n"), std::string::npos) << r.out;
      EXPECT_EQ(r.files["f.out"], body) << k.format << " " << type;
      // Matching the original IMG byte for byte shows every sector landed in its place, whichever
      // sector base libdsk used.
      EXPECT_TRUE(r.files["back.img"] == made.files["a.img"]) << k.format << " " << type;
    }
  }
}

// A blank disk that libdsk formats has no volume header: the tool opens it,
// takes no file until -rename gives it one, and then keeps what it is given.
TEST(Libdsk, BlankDiskItFormatsTakesFilesOnceRenamed) {
  if (!have_tool("dskform")) GTEST_SKIP() << "dskform not installed";
  work_dir w;
  const fs::path blank = w.path / "blank.dsk";
  run_capture("HOME='" + w.path.string() + "' dskform -type dsk -format tos40 '" + blank.string() + "' >/dev/null 2>&1");
  ASSERT_TRUE(fs::exists(blank));
  // The first -write must fail, -rename gives the side a catalogue, the second -write succeeds,
  // and the saved IMG is reopened to read the file back.
  run_result r = run_kelpix({"-open", "blank.dsk", "-write", "pong.bin", "-rename", "work", "-write", "pong.bin",
                             "-saveas", "a.img", "-open", "a.img", "-read", "pong.bin", "back.bin"},
                            {{"blank.dsk", slurp(blank)}, {"pong.bin", "pong"}});
  // The error sits directly between the write and rename echoes, so the first write printed
  // nothing else.
  EXPECT_NE(r.out.find("C : write\nE : this side has no catalogue, so nothing is written to it; give it one with "
                       "-rename NAME.\nC : rename\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("C : open\no : Opened file a.img\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.files["back.bin"], "pong");
}
