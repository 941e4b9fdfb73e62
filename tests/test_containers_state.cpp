// In-process tests of the container commands: the state they leave behind
// and the failures that an end-to-end run cannot provoke.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "containers/command_new.h"
#include "containers/command_open.h"
#include "containers/command_rename.h"
#include "containers/command_saveas.h"
#include "containers/command_side.h"
#include "core/command.h"
#include "support/capture.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Builds a fresh command_new and runs it with the format name as its only argument.
void run_new(const std::string& format) {
  command_new n;
  n.exec(std::list<std::string>{format});
}

// A snapshot of everything a reader may change.
struct snapshot {
  std::string image, system, format_name, last_name;
  int side, au, current_side;
  snapshot()
      : image(reinterpret_cast<const char*>(command::image.image), tos_image::buffer_bytes),
        system(system_area()),
        format_name(command::current_format.name),
        last_name(command::last_name),
        side(command::image.side),
        au(command::image.get_au()),
        current_side(command::current_side) {}
  // Defaulted, so it compares every member and one comparison proves a failed call changed none of
  // them.
  bool operator==(const snapshot&) const = default;
};

}  // namespace

TEST(NewState, EveryFormatGetsItsUnitsSystemAreaHeadersAndName) {
  for (const std::string format : {"tos140", "tos140ds", "tos620", "tos4", "tos4ds"}) {
    command::reset_run_state();
    // 7 is a marker: double-sided formats reset current_side to 0, while single-sided ones leave
    // it at 7.
    command::current_side = 7;
    captured([&] { run_new(format); });
    const img_format& f = fixture_format_named(format);
    EXPECT_EQ(command::current_format.name, format);
    EXPECT_EQ(command::image.side, 0);
    // tos620 uses 4096-byte units, every other format 1024.
    EXPECT_EQ(command::image.get_au(), format == "tos620" ? 4096 : 1024) << format;
    EXPECT_EQ(command::current_side, f.sides ? 0 : 7) << format;
    // Formats with a system area get the 16384 bytes of tos2a and the others zeros; tos620 also
    // expects byte 14 set to 1.
    std::string sys = f.system ? std::string(reinterpret_cast<const char*>(command::tos2a), 16384)
                               : std::string(16384, '\0');
    if (format == "tos620") sys[14] = 1;
    EXPECT_TRUE(system_area() == sys) << format;
    // Each side is 0xE5 filler. Side 0 always gets the ANEWDISK header, and side 1 gets it only on
    // double-sided formats.
    for (int s = 0; s < 2; ++s) {
      std::string expect(tos_image::side_bytes, '\xE5');
      if (s == 0 || f.sides) expect.replace(0, 32, volume_header("ANEWDISK"));
      EXPECT_TRUE(side_bytes(s) == expect) << format << " side " << s;
    }
    EXPECT_TRUE(std::regex_match(command::last_name,
                                 std::regex("diskimage_" + format + R"(_\d{8}_\d{6}\.img)")))
        << command::last_name;
  }
}

TEST(NewState, GeneratedNameIsLocalTime) {
  command::reset_run_state();
  std::time_t before = std::time(nullptr);
  captured([] { run_new("tos140ds"); });
  std::time_t after = std::time(nullptr);
  std::tm tm{};
  // The length is 38 for tos140ds: "diskimage_tos140ds_" is 19 characters, the stamp
  // YYYYMMDD_HHMMSS 15, and ".img" 4, so the stamp starts at offset 19.
  ASSERT_EQ(command::last_name.size(), 38u);
  std::istringstream in(command::last_name.substr(19, 15));
  in >> std::get_time(&tm, "%Y%m%d_%H%M%S");
  ASSERT_FALSE(in.fail()) << command::last_name;
  // -1 lets mktime work out daylight saving itself, so a stamp written in local time converts back
  // to the same instant.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // One second of slack on each side covers the whole-second resolution of time() and of the
  // stamp.
  EXPECT_GE(t, before - 1);
  EXPECT_LE(t, after + 1);
}

TEST(SideState, RefusedNumbersChangeNothing) {
  load_into_image("tos140ds");
  command_side side;
  std::string out = captured([&] {
    // Side 1 is accepted; 2, -1 and a non-number are each refused with their own line.
    side.exec(1);
    side.exec(2);
    side.exec(-1);
    side.exec(std::list<std::string>{"zz"});
  });
  EXPECT_EQ(out, "o : side changed to 1\nE : side must be 0 or 1.\nE : side must be 0 or 1.\nE : not a number «zz».\n");
  // Both the image's side and current_side still hold the last accepted value.
  EXPECT_EQ(command::image.side, 1);
  EXPECT_EQ(command::current_side, 1);
}

TEST(RenameState, OnlyTheCurrentSide) {
  load_into_image("tos140ds");
  captured([] {
    command_side().exec(1);
    command_rename().exec(std::list<std::string>{"two"});
  });
  EXPECT_EQ(side_bytes(0).substr(0, 32), volume_header("ANEWDISK"));
  // Only side 1's first 32 bytes change, to the upper-case name, and side 0 keeps its header.
  EXPECT_EQ(side_bytes(1).substr(0, 32), volume_header("TWO"));
}

// Double-sided files, built from the layout with a different system area
// and volume on each side.
struct two_sides {
  fixture_disk d{"tos140ds"};
  std::string sys1;
  std::string tracks;  // 4096-byte tracks in file order
  two_sides() {
    sys1 = d.system;
    // One changed byte makes side 1's system area differ from the fixture's, so check() can tell
    // which copy was read.
    sys1[200] = 'S';
    d.set_record(0, volume_header("SIDEONE"), 1);
    // A period of 253 never lines up with 256-byte sectors, so a sector read from the wrong place
    // shows up in the comparison.
    for (std::size_t i = 32; i < d.side[1].size(); ++i) d.side[1][i] = static_cast<char>(i % 253);
    std::string img = d.img();
    // Replace side 1's system tracks (odd tracks among the first eight).
    for (int j = 0; j < 4; ++j) img.replace((2 * j + 1) * 4096, 4096, sys1.substr(j * 4096, 4096));
    tracks = img;
  }
  void check() const {
    EXPECT_EQ(command::current_format.name, "tos140ds");
    EXPECT_EQ(command::image.side, 0);
    // The image keeps a single system area, and after the open it must hold side 1's copy.
    EXPECT_TRUE(system_area() == sys1);
    EXPECT_TRUE(side_bytes(0).substr(0, d.side[0].size()) == d.side[0]);
    EXPECT_TRUE(side_bytes(1).substr(0, d.side[1].size()) == d.side[1]);
  }
};

TEST(OpenState, DoubleSidedImgAndDskFillBothSides) {
  temp_dir tmp;
  two_sides ds;
  // The same tracks as an IMG and as a DSK must give identical state.
  for (const std::string& p : {tmp.write("a.img", ds.tracks), tmp.write("a.dsk", dsk_from_tracks(ds.tracks, false, 40, 2))}) {
    // Reset before each open so the DSK pass cannot succeed on state the IMG pass left behind.
    command::reset_run_state();
    std::string out = captured([&] { command_open().exec(std::list<std::string>{p}); });
    EXPECT_EQ(out, "o : Opened file " + p + "\n");
    ds.check();
  }
}

TEST(OpenState, Tos4KeepsTheSystemAreaAndTos620GetsLargeUnits) {
  temp_dir tmp;
  fixture_disk t4("tos4");
  fixture_disk t620("tos620");
  for (const std::string& p : {tmp.write("a.img", t4.img()), tmp.write("a.dsk", dsk_file(t4))}) {
    // Starting from tos620 gives 4096-byte units and a system area, so the tos4 open must drop the
    // units to 1024 and keep the system area as it was.
    load_into_image("tos620");
    const std::string before = system_area();
    captured([&] { command_open().exec(p); });
    EXPECT_EQ(command::current_format.name, "tos4");
    EXPECT_EQ(command::image.get_au(), 1024);
    EXPECT_TRUE(system_area() == before);
  }
  for (const std::string& p : {tmp.write("b.img", t620.img()), tmp.write("b.dsk", dsk_file(t620))}) {
    command::reset_run_state();
    captured([&] { command_open().exec(p); });
    EXPECT_EQ(command::image.get_au(), 4096);
  }
}

TEST(OpenState, FileGoneBetweenRecognitionAndReading) {
  temp_dir tmp;
  load_into_image("tos140ds");
  // Side 1 is selected first, so the snapshot holds a state that a reset would not restore.
  captured([] { command_side().exec(1); });
  const snapshot before;
  for (const std::string& p : {tmp.write("a.img", fixture_disk("tos4").img()), tmp.write("a.dsk", dsk_file(fixture_disk("tos4")))}) {
    command_open open;
    // Exactly one of the two recognisers accepts each file, and recognition prints nothing.
    ASSERT_EQ(captured([&] { EXPECT_EQ(open.is_dsk(p) + open.is_img(p), 1); }), "");
    // The file is deleted after recognition, so the reader finds nothing to open.
    fs::remove(p);
    std::string out = captured([&] {
      // A name ending in 'g' is the .img one, so each file goes to its own reader.
      if (p.back() == 'g')
        open.open_img(p);
      else
        open.open_dsk(p);
    });
    EXPECT_EQ(out, "E : Canot open file " + p + "\n");
    // The failed read leaves the image, names, side and units untouched.
    EXPECT_TRUE(snapshot() == before);
  }
}

TEST(OpenState, AnyBytesAfterTheSignatureAreSafe) {
  temp_dir tmp;
  // A fixed seed makes a failing round repeat on every run.
  std::mt19937 rng(12345);
  for (int size : {174336, 348416, 696576, 183040, 365824})
    for (int round = 0; round < 4; ++round) {
      std::string s(static_cast<std::size_t>(size), '\0');
      for (char& c : s) c = static_cast<char>(rng());
      // Odd rounds carry the EDSK signature and even rounds the DSK one.
      s.replace(0, 34, round % 2 ? dskfx::edsk_sig : dskfx::dsk_sig);
      s[0x114] = 1;
      s[0x115] = 16;
      s[0x117] = static_cast<char>(0xE5);
      if (round >= 2) {  // a geometry that is a format's, whatever the file's length
        // Round 2 states 160 tracks on 1 side; round 3 states 42 tracks on 2 sides.
        s[0x30] = static_cast<char>(round == 2 ? 160 : 42);
        s[0x31] = static_cast<char>(round == 2 ? 1 : 2);
      }
      std::string p = tmp.write("r.dsk", s);
      command::reset_run_state();
      // Either the file opens, possibly after a single line listing foreign tracks, or it is
      // rejected with "cannot find valid format".
      std::string out = captured([&] { command_open().exec(p); });
      // Random sector lists make foreign tracks, reported on one line.
      EXPECT_TRUE(std::regex_match(out, std::regex("(E : tracks of .* that are not TOS tracks, read as stored: "
                                                   "[-, 0-9]+\n)?o : Opened file .*\n")) ||
                  out.rfind("E : cannot find valid format", 0) == 0)
          << out;
      // Saving whatever state the open left is exercised as well; its output is not checked.
      captured([&] { command_saveas().exec((tmp.path / "r2.img").string()); });
    }
}
