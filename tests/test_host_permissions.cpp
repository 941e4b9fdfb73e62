// What the host's permissions let a second user write: a write-protected
// file, a read-only folder (the file is written in place), a sticky folder,
// a drop folder it cannot read, a read-only file in an export's way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/host_cases.h"
#include "support/param_name.h"

namespace fs = std::filesystem;

namespace {

// Each row gives a setup run on the work folder, the arguments, the user who runs them, the report
// lines expected and a check run afterwards. The checks of the folder listing show that src.img,
// the source image, is already there.
std::vector<host_case> permission_cases() {
  const std::string& src = source_image();
  // A refused save is checked against these bytes, which must survive untouched.
  const std::string old = "the only copy";
  return {
      {.name = "WriteProtectedFileIsRefused",
       .setup = [old](const fs::path& d) {
         // The file belongs to nobody, who runs the program, yet mode 0444 denies writing it, so
         // the save is refused by the mode bits alone.
         put(d / "t.img", old, 0444);
         own(d / "t.img", nobody);
       },
       .args = {"-saveas", "t.img"},
       .who = run_as::nobody,
       .lines = refused("t.img"),
       .check = [old](const fs::path& d) {
         expect_file(d / "t.img", old);
         // No copy or temporary file is left beside the refused target.
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img"}));
       }},
      {.name = "ReadOnlyFolderIsWrittenInPlace",
       .setup = [old](const fs::path& d) {
         fs::create_directory(d / "ro");
         put(d / "ro" / "t.img", old, 0640);
         own(d / "ro" / "t.img", nobody);
         // The folder goes to nobody and then becomes 0555, so nothing can be created or renamed
         // in it. t.img (0640, owned by nobody) can still be written, so only a write into the
         // existing file can succeed.
         own(d / "ro", nobody);
         ::chmod((d / "ro").c_str(), 0555);
       },
       .args = {"-saveas", "ro/t.img"},
       .who = run_as::nobody,
       .lines = saved("ro/t.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "ro" / "t.img", src);
         EXPECT_EQ(entries(d / "ro"), (std::set<std::string>{"t.img"}));
       }},
      {.name = "StickyFolderOtherOwnerIsWrittenInPlace",
       .setup = [old](const fs::path& d) {
         // The folder is sticky and world-writable, and the 0666 file is left with the test's own
         // owner (uid 0, as the check expects). Nobody may write the file but not replace or
         // remove it.
         fs::create_directory(d / "shared");
         ::chmod((d / "shared").c_str(), 01777);
         put(d / "shared" / "t.img", old, 0666);
       },
       .args = {"-saveas", "shared/t.img"},
       .who = run_as::nobody,
       .lines = saved("shared/t.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "shared" / "t.img", src);
         struct stat st {};
         ASSERT_EQ(::stat((d / "shared" / "t.img").c_str(), &st), 0);
         // An unchanged owner of 0 and mode of 0666 show the file was written into, not swapped
         // for a new one that nobody owns.
         EXPECT_EQ(st.st_uid, 0u);
         EXPECT_EQ(st.st_mode & 07777, 0666u);
         EXPECT_EQ(entries(d / "shared"), (std::set<std::string>{"t.img"}));
       }},
      // A drop folder: the user may write and search it but not read it, so
      // cannot open it to flush it. What they wrote there is as safe as they
      // can make it, and the lines say it is written.
      {.name = "DropFolderTakesSavesAndAnExport",
       .setup = [old](const fs::path& d) {
         // Mode 0733 gives nobody write and search on the test-owned drop folder but no read. x is
         // a host file the run stores in the image with -write and then exports into drop/ex.
         fs::create_directory(d / "drop");
         put(d / "drop" / "t.img", old, 0644);
         own(d / "drop" / "t.img", nobody);
         ::chmod((d / "drop").c_str(), 0733);
         put(d / "x", "data");
       },
       .args = {"-saveas", "drop/t.img", "-saveas", "drop/new.img", "-write", "x", "-export", "drop/ex"},
       .who = run_as::nobody,
       .lines = saved("drop/t.img") + saved("drop/new.img") +
                "C : write\no : file \xC2\xABx\xC2\xBB saved as \xC2\xABX\xC2\xBB\nC : export\no : File x saved as "
                "drop/ex/x\nO : all files exported to  folder 'drop/ex'\n",
       .check = [src](const fs::path& d) {
         expect_file(d / "drop" / "t.img", src);
         expect_file(d / "drop" / "new.img", src);
         expect_file(d / "drop" / "ex" / "x", "data");
         EXPECT_EQ(entries(d / "drop"), (std::set<std::string>{"ex", "new.img", "t.img"}));
       }},
      {.name = "ExportIntoReadOnlyFileKeepsIt",
       .setup = [](const fs::path& d) {
         // y.bin is 0444 even for its owner nobody, so the export cannot open it and reports that.
         // It still goes on to write z.bin.
         put(d / "x", "data");
         put(d / "y.bin", "mine", 0444);
         own(d / "y.bin", nobody);
       },
       .args = {"-write", "x", "y.bin", "-write", "x", "z.bin", "-export"},
       .who = run_as::nobody,
       .lines = "C : write\no : file \xC2\xABx\xC2\xBB saved as \xC2\xABY.BIN\xC2\xBB\n"
                "C : write\no : file \xC2\xABx\xC2\xBB saved as \xC2\xABZ.BIN\xC2\xBB\n"
                "C : export\nE : cannot open file ./y.bin !\no : File z.bin saved as ./z.bin\n"
                "O : all files exported to  folder '.'\n",
       .check = [](const fs::path& d) {
         expect_file(d / "y.bin", "mine");
         expect_file(d / "z.bin", "data");
       }},
  };
}

// Each row becomes one instance of the HostFiles fixture, named by row_name().
INSTANTIATE_TEST_SUITE_P(Cases, HostFiles, ::testing::ValuesIn(permission_cases()), row_name());

}  // namespace
