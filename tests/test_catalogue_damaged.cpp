// Catalogue editing on catalogues that this tool does not write itself:
// records of other systems and damaged ones, patched at the documented
// offsets. Every case compares the whole disk afterwards with the disk before
// plus the changes the operation may make, so no byte of another file or
// folder may move.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "core/command.h"
#include "support/capture.h"
#include "support/fixtures.h"

namespace {

tos_image& disk() { return command::image; }

std::string key(const std::string& typed) { return *command::os_to_internal(typed); }

std::string image_bytes() { return std::string(reinterpret_cast<const char*>(disk().image), tos_image::buffer_bytes); }

std::string freed() { return std::string(32, '\xE5'); }

// Where two disks first differ, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return "first difference at byte " + std::to_string(i);
  return "sizes differ";
}

struct damaged_case {
  std::string label;
  std::function<void(fixture_disk&)> before;  // the catalogue as found
  std::function<int()> op;
  int result;
  std::string out;
  std::function<void(fixture_disk&)> change;  // all that the operation may change
};

void PrintTo(const damaged_case& c, std::ostream* os) { *os << c.label; }

class DamagedCatalogue : public ::testing::TestWithParam<damaged_case> {
 protected:
  void TearDown() override { command::reset_run_state(); }
};

TEST_P(DamagedCatalogue, ChangesOnlyWhatItMust) {
  const damaged_case& c = GetParam();
  fixture_disk d("tos140");
  c.before(d);
  fixture_disk want = d;
  if (c.change) c.change(want);
  load_into_image(want);
  const std::string expected = image_bytes();

  load_into_image(d);
  int r = -1;
  EXPECT_EQ(captured([&] { r = c.op(); }), c.out);
  EXPECT_EQ(r, c.result);
  const std::string got = image_bytes();
  EXPECT_TRUE(got == expected) << first_difference(got, expected);
}

const std::string units_a(1024, 'a'), units_b(1024, 'b'), units_c(1024, 'c');

// A 3-byte file B.BIN written on a disk whose first free unit is 5, and what
// that leaves on the disk.
int write_small_b() {
  const std::string data = "new";
  return disk().create_file(key("b.bin"), reinterpret_cast<const unsigned char*>(data.data()), 3);
}
void small_b_in_unit_5(fixture_disk& d) {
  d.set_record(2, file_record(0, "B", "BIN", 3, {5}));
  d.put_unit(5, "new" + std::string(1021, '\0'));
}

std::vector<damaged_case> cases() {
  std::vector<damaged_case> v;

  // Free units: every nonzero unit number of a file extent is taken.
  v.push_back({"zero_between_unit_numbers",
               [](fixture_disk& d) {
                 d.set_record(1, file_record(0, "A", "BIN", 2048, {4, 0, 6}));
                 d.put_unit(4, units_a);
                 d.put_unit(6, units_b);
               },
               [] {
                 std::string data(2048, 'n');
                 return disk().create_file(key("b.bin"), reinterpret_cast<const unsigned char*>(data.data()), 2048);
               },
               1, "",
               [](fixture_disk& d) {
                 d.set_record(2, file_record(0, "B", "BIN", 2048, {5, 7}));
                 d.put_unit(5, std::string(1024, 'n'));
                 d.put_unit(7, std::string(1024, 'n'));
               }});
  v.push_back({"unit_in_the_last_slot_only",
               [](fixture_disk& d) {
                 std::string r = file_record(0, "A", "BIN", 1024, {});
                 r[31] = 4;
                 d.set_record(1, r);
                 d.put_unit(4, units_a);
               },
               write_small_b, 1, "", small_b_in_unit_5});
  // The reader lists a record with bit 7 in its parent byte and no "DIR" as
  // a file; its units are taken too.
  v.push_back({"file_record_with_bit_7_in_its_parent",
               [](fixture_disk& d) {
                 d.set_record(1, file_record(0x81, "X", "BAS", 1024, {4}));
                 d.put_unit(4, units_a);
               },
               write_small_b, 1, "", small_b_in_unit_5});

  // A folder whose ID is no directory ID: only its own record goes.
  for (int id : {0x80, 0x81}) {
    v.push_back({"folder_id_" + std::to_string(id),
                 [id](fixture_disk& d) {
                   d.set_record(1, folder_record(0, "A", 1));
                   d.set_record(2, folder_record(1, "B", 2));
                   d.set_record(3, record(0x80, "Z", "DIR", 0, 0, 0, {id}));
                   d.set_record(4, file_record(1, "F", "BIN", 100, {4}));
                   d.set_record(5, file_record(0, "R", "BIN", 100, {5}));
                 },
                 [] { return disk().erase(key("z.dir")) != 0 ? 1 : 0; }, 1, "",
                 [](fixture_disk& d) { d.set_record(3, freed()); }});
  }

  // Read-only and hidden marks do not hide a folder from its name.
  for (bool hidden : {true, false})
    v.push_back({hidden ? "mkdir_beside_hidden_folder" : "mkdir_beside_read_only_folder",
                 [hidden](fixture_disk& d) { d.set_record(1, folder_record(0, "GAMES", 1, hidden, !hidden)); },
                 [] { return disk().mkdir(key("games")); }, 0, "E : Directory already exists.\n", nullptr});
  v.push_back({"delete_hidden_folder_with_read_only_subfolder",
               [](fixture_disk& d) {
                 d.set_record(1, folder_record(0, "GAMES", 1, true));
                 d.set_record(2, file_record(1, "PONG", "COD", 100, {4}));
                 d.set_record(3, folder_record(1, "SUB", 2, false, true));
                 d.set_record(4, file_record(2, "DEEP", "BIN", 100, {5}));
                 d.set_record(5, file_record(0, "KEEP", "BIN", 100, {6}));
               },
               [] { return disk().erase(key("games.dir")) != 0 ? 1 : 0; }, 1, "",
               [](fixture_disk& d) {
                 for (int i = 1; i <= 4; ++i) d.set_record(i, freed());
               }});

  // A record whose third extension byte is marked is no folder: erasing it,
  // or the folder it lies in, does not go into the folder its first unit
  // byte happens to name.
  v.push_back({"marked_third_byte_inside_a_folder",
               [](fixture_disk& d) {
                 d.set_record(1, folder_record(0, "A", 1));
                 d.set_record(2, record(0x81, "B", "DI\xD2", 0, 0, 0, {2}));
                 d.set_record(3, folder_record(0, "C", 2));
                 d.set_record(4, file_record(2, "F", "BIN", 100, {4}));
               },
               [] { return disk().erase(key("a.dir")) != 0 ? 1 : 0; }, 1, "",
               [](fixture_disk& d) {
                 d.set_record(1, freed());
                 d.set_record(2, freed());
               }});
  v.push_back({"marked_third_byte_in_the_root",
               [](fixture_disk& d) {
                 d.set_record(1, record(0x80, "B", "DI\xD2", 0, 0, 0, {2}));
                 d.set_record(2, folder_record(0, "C", 2));
                 d.set_record(3, file_record(2, "F", "BIN", 100, {4}));
               },
               [] { return disk().erase(key("b.dir")) != 0 ? 1 : 0; }, 1, "",
               [](fixture_disk& d) { d.set_record(1, freed()); }});

  // A free entry that still carries an old folder record (another system
  // freed only its first byte) is no folder.
  auto old_folder = [](fixture_disk& d) {
    std::string r = folder_record(0, "OLD", 1);
    r[0] = '\xE5';
    d.set_record(1, r);
    d.set_record(2, folder_record(0, "B", 2));
  };
  v.push_back({"free_entry_keeps_no_id", old_folder, [] { return disk().mkdir(key("new")); }, 1, "",
               [](fixture_disk& d) { d.set_record(1, folder_record(0, "NEW", 1)); }});
  v.push_back({"free_entry_is_no_parent", old_folder, [] { return disk().mkdir(key("1:sub")); }, 0,
               "E : Cannot find parent folder ( id = 1 ).\n", nullptr});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedCatalogue, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
