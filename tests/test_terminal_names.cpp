// Names from a disk, a tape, a DSK header or a host folder reach a terminal
// without the bytes it would obey, and a pipe byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/param_name.h"
#include "support/tap_fixture.h"
#include "support/temp_dir.h"
#include "support/texts.h"

namespace {

struct tame_case {
  std::string name;
  std::string in;
  std::string out;
  friend void PrintTo(const tame_case& r, std::ostream* os) { *os << r.name; }
};

class Tamed : public ::testing::TestWithParam<tame_case> {};

TEST_P(Tamed, ShowsTerminalControlsAsQuestionMarks) {
  const tame_case& c = GetParam();
  EXPECT_EQ(tamed(c.in), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Tamed,
    ::testing::Values(
        tame_case{"plain_ascii", "readme.txt", "readme.txt"},
        tame_case{"empty", "", ""},
        tame_case{"escape_sequence", "\x1b[2J", "?[2J"},
        tame_case{"newline", "a\nE : b", "a?E : b"},
        tame_case{"tab_inside_a_name", "a\tb", "a?b"},
        tame_case{"nul_and_other_c0", std::string("\0\x01\x1f ", 4), "??? "},
        tame_case{"delete", "a\x7f", "a?"},
        tame_case{"lone_c1_bytes", "\x9b" "2J\x80\x9f", "?2J??"},
        tame_case{"c1_as_utf8_both_bytes", "\xC2\x9B" "2J\xC2\x80\xC2\x9F", "??2J????"},
        tame_case{"no_break_space_stays", "\xC2\xA0", "\xC2\xA0"},
        tame_case{"guillemets_stay", "\xC2\xAB" "x\xC2\xBB", "\xC2\xAB" "x\xC2\xBB"},
        tame_case{"three_and_four_byte_letters_stay", "\xE2\x95\xB1\xF0\x9F\x98\x80", "\xE2\x95\xB1\xF0\x9F\x98\x80"},
        tame_case{"c1_byte_inside_a_sequence_stays", "\xE2\x80\x9B", "\xE2\x80\x9B"},
        tame_case{"truncated_at_the_end", "ab\xE2\x95", "ab\xE2?"},
        tame_case{"lead_byte_then_control", "\xC3\n", "\xC3?"},
        tame_case{"overlong_escape", "\xC0\x9B\xE0\x80\x9B", "\xC0?\xE0??"},
        tame_case{"surrogate_and_above_the_last_code_point", "\xED\xA0\x80\xF4\x90\x80\x80", "\xED\xA0?\xF4???"},
        tame_case{"invalid_lead_bytes", "\xF5\x80\xFF\x9B", "\xF5?\xFF?"},
        tame_case{"lone_continuation_above_c1_stays", "\xA9", "\xA9"},
        tame_case{"c1_before_a_letter", "\x85\xC3\xA9", "?\xC3\xA9"}),
    row_name());

// One run of the binary in a fresh folder holding inputs.
process_result run_with(run_report rep, const std::vector<std::string>& args, const files_t& inputs) {
  const temp_dir dir;
  for (const auto& [name, data] : inputs) dir.write(name, data);
  run_options opt;
  opt.rep = rep;
  return run_kelpix_in(dir.path, args, opt);
}

// Nothing a terminal would obey: no C0 byte but the tool's own tab and
// newline, no DEL, and no 0x9B, which none of the names' letters hold.
void expect_no_controls(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    EXPECT_TRUE((c >= 0x20 || c == '\t' || c == '\n') && c != 0x7F && c != 0x9B) << "byte " << i << " of\n" << out;
  }
}

TEST(TerminalNames, TapeImportLinesOnATerminalAndThroughAPipe) {
  const std::string clear = "\x1b[2J\nok";                       // clears the screen, then a line of its own
  const std::string c1 = "\x9b" "2J\xC2\x9B" "K\xC3\xA9";  // CSI as a byte and as UTF-8, then é
  const files_t tape = {{"t.tap", tap::header(3, clear, 3, 32768, 32768) + tap::data("abc") +
                                      tap::header(3, c1, 2, 0, 0) + tap::data("xy")}};
  const std::string head =
      "C : open\n"
      "o : name changed to <ANEWDISK>\n"
      "o : created empty image (format: tos140, size: 160kB, name: ANEWDISK)\n";
  auto lines = [&](const std::string& first, const std::string& second) {
    return head + "o : File " + laquo + first + "   " + raquo + " was imported\n" + "o : File " + laquo + second +
           "  " + raquo + " was imported\n\n";
  };
  const process_result piped = run_with(run_report::pipe, {"-open", "t.tap"}, tape);
  EXPECT_EQ(piped.code, 0);
  EXPECT_EQ(piped.out, lines(clear, c1));
  const process_result term = run_with(run_report::terminal, {"-open", "t.tap"}, tape);
  EXPECT_EQ(term.code, 0);
  EXPECT_EQ(term.err, banner);
  EXPECT_EQ(term.out, lines("?[2J?ok", "?2J??K\xC3\xA9"));
}

// A run whose report holds outside names, each as the pipe gets it and as
// the terminal shows it.
struct name_case {
  std::string name;
  std::vector<std::string> args;
  files_t inputs;
  std::vector<std::pair<std::string, std::string>> names;  // raw, on a terminal
  friend void PrintTo(const name_case& r, std::ostream* os) { *os << r.name; }
};

class TerminalReports : public ::testing::TestWithParam<name_case> {};

// The pipe gets every name as it is; the terminal the same report with only
// the names tamed, the tool's own tabs and newlines around them kept.
TEST_P(TerminalReports, DifferOnlyInTheTamedNames) {
  const name_case& c = GetParam();
  const process_result piped = run_with(run_report::pipe, c.args, c.inputs);
  const process_result term = run_with(run_report::terminal, c.args, c.inputs);
  ASSERT_EQ(piped.code, 0);
  ASSERT_EQ(term.code, 0);
  EXPECT_EQ(term.err, piped.err);
  std::string want = piped.out;
  for (const auto& [raw, shown_there] : c.names) {
    EXPECT_NE(piped.out.find(raw), std::string::npos) << raw << " not in\n" << piped.out;
    for (std::size_t at = want.find(raw); at != std::string::npos; at = want.find(raw, at + raw.size()))
      want.replace(at, raw.size(), shown_there);
  }
  EXPECT_EQ(term.out, want);
  expect_no_controls(term.out);
}

// A disk whose name, folder and files hold control bytes, and one file whose
// name is UTF-8 that stays as it is.
std::string hostile_disk() {
  fixture_disk d("tos140", "\x1b[2JDISK");
  d.set_record(1, folder_record(0, "G\nE:FAKE", 1));
  d.set_record(2, file_record(0, "A\x1b[1m", "B\tC", 10, {4}));
  d.set_record(3, file_record(1, "\xC2\x9B" "2JOK", "\x7F", 20, {5}));
  d.set_record(4, file_record(0, "CAF\xC3\xA9", "", 5, {6}));
  d.put_unit(4, std::string(10, 'a'));
  d.put_unit(5, std::string(20, 'b'));
  d.put_unit(6, std::string(5, 'c'));
  return d.img();
}

std::string dsk_with_creator(const std::string& creator) {
  std::string f = dsk_from_tracks(std::string(4096, '\xE5'), false, 1, 1);
  f.replace(0x22, 14, (creator + std::string(14, '\0')).substr(0, 14));
  return f;
}

std::vector<name_case> name_cases() {
  const std::pair<std::string, std::string> disk = {"\x1b[2JDISK", "?[2JDISK"}, folder = {"G\nE:FAKE", "G?E:FAKE"},
                                            root_file = {"a\x1b[1m.b\tc", "a?[1m.b?c"},
                                            folder_file = {"\xC2\x9B" "2jok.\x7F", "??2jok.?"},
                                            letters = {"caf\xC3\xA9", "caf\xC3\xA9"};
  return {
      {.name = "catalogue_reports",
       .args = {"-open", "h.img", "-info", "-list", "-read", "caf\xC3\xA9", "-export", "out", "-saveas", "h.tap"},
       .inputs = {{"h.img", hostile_disk()}},
       .names = {disk, folder, root_file, folder_file, letters}},
      {.name = "dskscan_creator",
       .args = {"-dskscan", "c.dsk"},
       .inputs = {{"c.dsk", dsk_with_creator("\x1b]2;x\x07ok")}},
       .names = {{"\x1b]2;x\x07ok", "?]2;x?ok"}}},
      // A second import replaces the files of the first; the bad folder
      // prefix line quotes the host name too.
      {.name = "host_folder_import",
       .args = {"-new", "tos140", "-import", "in", "-import", "in"},
       .inputs = {{"in/\x1b[2Jx", "abc"}, {"in/n\nE:y", "def"}},
       .names = {{"\x1b[2Jx", "?[2Jx"}, {"\x1b[2JX", "?[2JX"}, {"n\nE:y", "n?E:y"}}},
  };
}

INSTANTIATE_TEST_SUITE_P(Runs, TerminalReports, ::testing::ValuesIn(name_cases()), row_name());

}  // namespace
