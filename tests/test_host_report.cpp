// A report nobody reads: with stdout closed, or a pipe whose reader has gone,
// the run still saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/host_cases.h"
#include "support/param_name.h"

namespace fs = std::filesystem;

namespace {

std::vector<host_case> report_cases() {
  const std::string& src = source_image();
  return {
      {.name = "ClosedReportStillSaves",
       .args = {"-list", "-saveas", "b.img"},
       .rep = run_report::closed,
       .check = [src](const fs::path& d) { expect_file(d / "b.img", src); }},
      {.name = "BrokenPipeStillSaves",
       .args = {"-list", "-saveas", "b.img", "-saveas", "c.dsk"},
       .rep = run_report::broken_pipe,
       .check = [src](const fs::path& d) {
         expect_file(d / "b.img", src);
         EXPECT_TRUE(fs::exists(d / "c.dsk"));
       }},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, HostFiles, ::testing::ValuesIn(report_cases()), row_name());

}  // namespace
