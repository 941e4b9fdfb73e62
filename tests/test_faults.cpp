// Whole runs on disks and tapes where a careless step would lose data:
// folder moves, generated save names, damaged tape blocks, disks whose
// system tracks another system wrote, DSK files and tapes as other tools
// lay them out. Every case compares all files of the run's folder
// afterwards, so no other file may change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/host_file.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/host_tools.h"
#include "support/tap_fixture.h"
#include "support/texts.h"

namespace fs = std::filesystem;

namespace {

const std::string new140 =
    "C : new\no : name changed to <ANEWDISK>\n"
    "o : created empty image (format: tos140, size: 160kB, name: ANEWDISK)\n";

using files_t = std::map<std::string, std::string>;

// The files after the run are exactly the inputs, untouched, and the new ones.
void expect_files(const run_result& r, const files_t& inputs, const files_t& made) {
  files_t want = inputs;
  for (const auto& [name, data] : made) want[name] = data;
  ASSERT_EQ(r.files.size(), want.size());
  for (const auto& [name, data] : want) {
    auto it = r.files.find(name);
    ASSERT_NE(it, r.files.end()) << name << " missing";
    EXPECT_TRUE(it->second == data) << name << " differs";
  }
}

// --- -move of folders --------------------------------------------------------

// Root: folder X (ID 1) with pong.cod and folder Y (ID 3) inside it, hidden
// folder G (ID 2), a.bas.
fixture_disk move_disk() {
  fixture_disk d("tos140", "WORK");
  d.set_record(1, folder_record(0, "X", 1));
  d.set_record(2, file_record(0, "A", "BAS", 5, {4}));
  d.set_record(3, folder_record(0, "G", 2, true));
  d.set_record(4, file_record(1, "PONG", "COD", 4, {5}));
  d.set_record(5, folder_record(1, "Y", 3));
  d.put_unit(4, "basic");
  d.put_unit(5, "pong");
  return d;
}

struct move_case {
  std::string label, from, to, line;
  std::function<void(fixture_disk&)> change;  // nullptr: the disk stays as it was
};
void PrintTo(const move_case& c, std::ostream* os) { *os << c.label; }

class FolderMove : public ::testing::TestWithParam<move_case> {};

TEST_P(FolderMove, RefusesWhatWouldLoseFiles) {
  const move_case& c = GetParam();
  const fixture_disk d = move_disk();
  fixture_disk after = d;
  if (c.change) c.change(after);
  const files_t in = {{"in.img", d.img()}};
  run_result r = run_kelpix({"-open", "in.img", "-move", c.from, c.to, "-saveas", "out.img"}, in);
  EXPECT_EQ(r.out, "C : open\no : Opened file in.img\nC : move\n" + c.line +
                       "\nC : saveas\no : current image saved as out.img\n\n");
  expect_files(r, in, {{"out.img", after.img()}});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderMove,
    ::testing::Values(
        move_case{"folder_to_file_name", "x.dir", "z", "E : a folder cannot be moved or renamed.", nullptr},
        move_case{"folder_into_folder", "x.dir", "2:z", "E : a folder cannot be moved or renamed.", nullptr},
        move_case{"hidden_folder", "g.dir", "h", "E : a folder cannot be moved or renamed.", nullptr},
        move_case{"folder_to_folder_name", "x.dir", "z.dir", "E : directory ID 128 doesn't exists.", nullptr},
        move_case{"missing_folder", "q.dir", "z", "E : file doesnt exists.", nullptr},
        move_case{"file_beside_folder", "a.bas", "x", "E : Directory and file cannot share the name.", nullptr},
        move_case{"file_beside_hidden_folder", "a.bas", "g", "E : Directory and file cannot share the name.",
                  nullptr},
        move_case{"file_beside_folder_in_folder", "a.bas", "1:y", "E : Directory and file cannot share the name.",
                  nullptr},
        move_case{"file_with_extension_may", "a.bas", "x.bas", "o : " + laquo + "a.bas" + raquo + " moved to " + laquo + "x.bas" + raquo + ".",
                  [](fixture_disk& d) { d.set_record(2, file_record(0, "X", "BAS", 5, {4})); }},
        move_case{"same_name_in_another_folder_may", "a.bas", "y",
                  "o : " + laquo + "a.bas" + raquo + " moved to " + laquo + "y" + raquo + ".",
                  [](fixture_disk& d) { d.set_record(2, file_record(0, "Y", "", 5, {4})); }}),
    [](const auto& info) { return info.param.label; });

// --- -save names -------------------------------------------------------------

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

// --- TAP import of short blocks ----------------------------------------------

std::string h5(int type, int len, int start) { return std::string(1, static_cast<char>(type)) + tap::le16(len) + tap::le16(start); }
std::string h7(int start, int len, int bass) {
  return std::string(1, '\0') + tap::le16(start) + tap::le16(len) + tap::le16(bass);
}

struct tape_case {
  std::string label;
  std::string tape;
  std::string lines;                                        // of the import
  std::vector<std::pair<std::string, std::string>> files;  // display name, bytes, in list order
};
void PrintTo(const tape_case& c, std::ostream* os) { *os << c.label; }

// The lines of "-export out" for these files (display name, bytes) of the
// root folder; adds the host files it writes to made.
template <class Files>
std::string exported(const Files& files, files_t& made) {
  std::string lines = "C : export\n";
  for (const auto& [name, data] : files) {
    lines += "o : File " + name + " saved as out/" + name + "\n";
    made["out/" + name] = data;
  }
  return lines + "O : all files exported to  folder 'out'\n";
}

class ShortTapeBlocks : public ::testing::TestWithParam<tape_case> {};

TEST_P(ShortTapeBlocks, KeepWhatTheTapeHolds) {
  const tape_case& c = GetParam();
  const files_t in = {{"t.tap", c.tape}};
  run_result r = run_kelpix({"-open", "t.tap", "-export", "out"}, in);
  files_t made;
  EXPECT_EQ(r.out, "C : open\n" + new140.substr(8) + c.lines + exported(c.files, made) + "\n");
  expect_files(r, in, made);
}

const std::string too_short = "E : header block too short.\n";
std::string imported(const std::string& bname) { return "o : File " + laquo + bname + raquo + " was imported\n"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortTapeBlocks,
    ::testing::Values(
        tape_case{"data_shorter_than_header",
                  tap::header(3, "short", 10, 0x8000, 0) + tap::data("abc") + tap::data("next"),
                  "E : data block of " + laquo + "short     " + raquo +
                      " holds 3 of 10 bytes; the rest is filled with zeros.\n" + imported("short     ") +
                      imported("DATA0000"),
                  {{"data0000", h5(3, 4, 65532) + "next"}, {"short", h5(3, 10, 0x8000) + "abc" + std::string(7, '\0')}}},
        tape_case{"data_one_byte_shorter_than_header", tap::header(3, "short", 4, 0x8000, 0) + tap::data("abc"),
                  "E : data block of " + laquo + "short     " + raquo + " holds 3 of 4 bytes; the rest is filled with zeros.\n" +
                      imported("short     "),
                  {{"short", h5(3, 4, 0x8000) + "abc" + std::string(1, '\0')}}},
        tape_case{"program_shorter_than_header", tap::header(0, "prog", 6, 10, 6) + tap::data("ab"),
                  "E : data block of " + laquo + "prog      " + raquo + " holds 2 of 6 bytes; the rest is filled with zeros.\n" +
                      imported("prog      "),
                  {{"prog", h7(10, 6, 6) + "ab" + std::string(4, '\0')}}},
        tape_case{"empty_data_block", tap::header(3, "none", 2, 0, 0) + tap::data(""),
                  "E : data block of " + laquo + "none      " + raquo + " holds 0 of 2 bytes; the rest is filled with zeros.\n" +
                      imported("none      "),
                  {{"none", h5(3, 2, 0) + std::string(2, '\0')}}},
        tape_case{"header_flag_only", tap::raw_block(std::string(1, '\0')) + tap::data("hello"),
                  too_short + imported("DATA0000"), {{"data0000", h5(3, 5, 65531) + "hello"}}},
        tape_case{"header_type_only", tap::block(0x00, std::string(1, '\0')) + tap::data("hello"),
                  too_short + imported("DATA0000"), {{"data0000", h7(65531, 5, 5) + "hello"}}},
        tape_case{"header_part_of_name", tap::block(0x00, "\x03" "abc") + tap::data("hello"),
                  too_short + imported("abc       "), {{"abc", h5(3, 5, 65531) + "hello"}}},
        tape_case{"header_cut_in_length", tap::block(0x00, tap::header_payload(3, "name10char", 7, 0, 0).substr(0, 12)) +
                                              tap::data("xyz"),
                  too_short + imported("name10char"), {{"name10ch", h5(3, 3, 65533) + "xyz"}}},
        tape_case{"program_header_cut_before_variables",
                  tap::block(0x00, tap::header_payload(0, "basic", 4, 10, 0).substr(0, 15)) + tap::data("1234"),
                  too_short + imported("basic     "), {{"basic", h7(10, 4, 4) + "1234"}}},
        tape_case{"program_header_cut_before_variables_then_short_data",
                  tap::block(0x00, tap::header_payload(0, "basic", 4, 10, 0).substr(0, 15)) + tap::data("12"),
                  too_short + "E : data block of " + laquo + "basic     " + raquo +
                      " holds 2 of 4 bytes; the rest is filled with zeros.\n" + imported("basic     "),
                  {{"basic", h7(10, 4, 4) + "12" + std::string(2, '\0')}}},
        tape_case{"program_header_one_byte_short",
                  tap::block(0x00, tap::header_payload(0, "basic", 4, 10, 0x0102).substr(0, 16)) + tap::data("1234"),
                  too_short + imported("basic     "), {{"basic", h7(10, 4, 4) + "1234"}}},
        tape_case{"short_header_replaces_pending",
                  tap::header(3, "first", 3, 0, 0) + tap::block(0x00, "\x03" "second") + tap::data("abc"),
                  too_short + imported("second    "), {{"second", h5(3, 3, 65533) + "abc"}}}),
    [](const auto& info) { return info.param.label; });

// A file of nonzero size whose units are gone is damaged, not empty.
TEST(TapExport, FileWithoutUnitsIsDamaged) {
  fixture_disk d("tos140");
  d.set_record(1, file_record(0, "GONE", "BIN", 300, {}));
  d.set_record(2, file_record(0, "NONE", "", 0, {}));
  d.set_record(3, file_record(0, "OK", "BIN", 3, {4}));
  d.put_unit(4, "\x05" "ab");
  const files_t in = {{"in.img", d.img()}};
  run_result r = run_kelpix({"-open", "in.img", "-saveas", "t.tap"}, in);
  EXPECT_EQ(r.out, "C : open\no : Opened file in.img\nC : saveas\n"
                   "E : damaged file " + laquo + "gone.bin" + raquo + ".\n"
                   "E : cannot export empty file " + laquo + "none" + raquo + ".\n"
                   "o : File " + laquo + "ok.bin" + raquo + " exported.\n"
                   "TAP file " + laquo + "t.tap" + raquo + " created.\n\n");
  expect_files(r, in, {{"t.tap", tap::header(3, "ok.bin", 3, 65533, 32768) + tap::data("\x05" "ab")}});
}

// --- disks whose system tracks another system wrote ----------------------------

struct foreign_case {
  std::string label, format, name;
  bool header_ok;
};
void PrintTo(const foreign_case& c, std::ostream* os) { *os << c.label; }

class ForeignSystem : public ::testing::TestWithParam<foreign_case> {};

TEST_P(ForeignSystem, VolumeHeaderDecides) {
  const foreign_case& c = GetParam();
  fixture_disk d(c.format, "THEIRS");
  // Differs from the built-in system area in every byte, the four compared
  // ones included.
  for (std::size_t i = 0; i < d.system.size(); ++i)
    d.system[i] = static_cast<char>(command::tos2a[i] ^ 0xA5);
  d.set_record(1, file_record(0, "HELLO", "BAS", 5, {4}));
  d.put_unit(4, "hello");
  if (!c.header_ok) d.set_record(0, record(0x00, "THEIRS", "XYZ", 0, 0, 0, {}));
  const std::string file = c.name.ends_with("raw") ? d.raw() : d.img();
  const files_t in = {{c.name, file}};
  if (!c.header_ok) {
    run_result r = run_kelpix({"-open", c.name}, in);
    EXPECT_EQ(r.out, "C : open\nE : unknown file type : " + c.name + "\n\n");
    expect_files(r, in, {});
    return;
  }
  const bool two_sides = d.fmt.sides == 1;
  const std::string out_name = "out" + c.name.substr(c.name.size() - 4);
  run_result r = run_kelpix({"-open", c.name, "-read", "hello.bas", "h.bin", "-saveas", out_name}, in);
  EXPECT_EQ(r.out, "C : open\no : Opened file " + c.name + "\nC : read\no : File hello.bas saved as h.bin\nC : saveas\n" +
                       (two_sides ? "E : cannot write to double sided images. Yet."
                                  : "o : current image saved as " + out_name) +
                       "\n\n");
  files_t made = {{"h.bin", "hello"}};
  // Saved again, the disk keeps the other system's tracks byte for byte.
  if (!two_sides) made[out_name] = file;
  expect_files(r, in, made);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignSystem,
                         ::testing::Values(foreign_case{"tos140_img", "tos140", "in.img", true},
                                           foreign_case{"tos140_raw", "tos140", "in.raw", true},
                                           foreign_case{"tos620_img", "tos620", "in.img", true},
                                           foreign_case{"tos140ds_img", "tos140ds", "in.img", true},
                                           foreign_case{"tos140_no_volume_header", "tos140", "in.img", false},
                                           foreign_case{"tos620_no_volume_header", "tos620", "in.img", false}),
                         [](const auto& info) { return info.param.label; });

// --- DSK files and tapes as other tools lay them out --------------------------

// Bytes that differ in every sector and at every offset, so that a sector in
// the wrong place shows.
std::string noise(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

// A disk the tool made, with files over most of its tracks, in the forms
// the cases start from.
struct tool_disk {
  files_t host;  // the files on it, by name
  std::string dsk, edsk, img;
};

const tool_disk& made_disk() {
  static const tool_disk d = [] {
    tool_disk t;
    t.host = {{"a.bin", noise(60000, 1)}, {"b.bin", noise(45000, 2)}, {"c.bin", noise(30000, 3)}};
    run_result r = run_kelpix({"-new", "tos140", "-rename", "users", "-write", "a.bin", "-write", "b.bin", "-write",
                               "c.bin", "-saveas", "d.dsk", "-saveas", "e.edsk", "-saveas", "t.img"},
                              t.host);
    t.dsk = r.files["d.dsk"];
    t.edsk = r.files["e.dsk"];
    t.img = r.files["t.img"];
    return t;
  }();
  return d;
}

// Offsets in a DSK or EDSK file of the tool's layout: block i, its sector
// list entry j, its data.
std::size_t block_at(int i) { return 256 + 4352 * static_cast<std::size_t>(i); }
std::size_t entry_at(int i, int j) { return block_at(i) + 0x18 + 8 * static_cast<std::size_t>(j); }
std::size_t data_at(int i) { return block_at(i) + 0x100; }

// Block i's sectors stored from its r-th on, as a drive meets them when the
// read starts there: list entries and data alike.
void rotate(std::string& f, int i, int r) {
  const std::string list = f.substr(entry_at(i, 0), 16 * 8), data = f.substr(data_at(i), 4096);
  for (int j = 0; j < 16; ++j) {
    const std::size_t from = static_cast<std::size_t>((j + r) % 16);
    f.replace(entry_at(i, j), 8, list.substr(8 * from, 8));
    f.replace(data_at(i) + 256 * static_cast<std::size_t>(j), 256, data.substr(256 * from, 256));
  }
}

// New IDs for block i's list entries, in list order; the data stay.
void set_ids(std::string& f, int i, const std::vector<int>& ids) {
  for (std::size_t j = 0; j < ids.size(); ++j) put8(f, entry_at(i, static_cast<int>(j)) + 2, ids[j]);
}

std::vector<int> ids_from(int first, int step) {
  std::vector<int> v;
  for (int j = 0; j < 16; ++j) v.push_back(first + step * j);
  return v;
}

struct layout_case {
  std::string label;
  bool edsk;
  std::function<void(std::string&)> change;  // of the file the tool wrote
  std::string report;                        // the line -open prints first, if any
};
void PrintTo(const layout_case& c, std::ostream* os) { *os << c.label; }

class ForeignLayout : public ::testing::TestWithParam<layout_case> {};

// Every sector lands where the tool's own file has it: the disk saved as IMG
// is the tool's IMG and every file comes out as it went in.
TEST_P(ForeignLayout, ReadsAsTheToolsOwnFile) {
  const layout_case& c = GetParam();
  const tool_disk& d = made_disk();
  std::string file = c.edsk ? d.edsk : d.dsk;
  ASSERT_EQ(file.size(), 174336u);
  c.change(file);
  const files_t in = {{"in.dsk", file}};
  run_result r = run_kelpix({"-open", "in.dsk", "-export", "out", "-saveas", "back.img"}, in);
  files_t made = {{"back.img", d.img}};
  EXPECT_EQ(r.out, "C : open\n" + c.report + "o : Opened file in.dsk\n" + exported(d.host, made) +
                       "C : saveas\no : current image saved as back.img\n\n");
  expect_files(r, in, made);
}

std::vector<layout_case> layout_cases() {
  auto rotated = [](std::string& f) {
    for (int i = 0; i < 40; ++i) rotate(f, i, i % 16);
  };
  auto from_one = [](std::string& f) {
    for (int i = 0; i < 40; ++i) set_ids(f, i, ids_from(1, 1));
  };
  // Track 5: 8 sectors of 512 bytes; track 7: IDs 0 to 14 and 16; track 8:
  // one sector of size code 2. Each lists its IDs backwards, so a reader
  // that sorted them would scramble the data, which stay as stored.
  auto foreign = [](std::string& f) {
    put8(f, block_at(5) + 0x14, 2);
    put8(f, block_at(5) + 0x15, 8);
    for (int j = 0; j < 16; ++j) f.replace(entry_at(5, j), 8, std::string(8, '\0'));
    for (int j = 0; j < 8; ++j) f.replace(entry_at(5, j), 8, bytes({5, 0, 8 - j, 2, 0, 0, 0, 2}));
    std::vector<int> gap = ids_from(15, -1);
    gap[0] = 16;  // 16, 14, 13, ... 0: no 15
    set_ids(f, 7, gap);
    set_ids(f, 8, ids_from(15, -1));
    put8(f, entry_at(8, 3) + 3, 2);
    rotate(f, 20, 3);  // the other tracks are still placed by their IDs
  };
  const std::string report = "E : tracks of in.dsk that are not TOS tracks, read as stored: 5, 7-8\n";
  std::vector<layout_case> v;
  for (bool edsk : {false, true}) {
    const std::string form = edsk ? "edsk_" : "dsk_";
    v.push_back({form + "as_written", edsk, [](std::string&) {}, ""});
    v.push_back({form + "rotated_on_every_track", edsk, rotated, ""});
    v.push_back({form + "ids_1_to_16", edsk, from_one, ""});
    v.push_back({form + "ids_1_to_16_rotated", edsk,
                 [=](std::string& f) {
                   from_one(f);
                   rotated(f);
                 },
                 ""});
    v.push_back({form + "foreign_tracks", edsk, foreign, report});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignLayout, ::testing::ValuesIn(layout_cases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
