#pragma once
// One run of the built binary on a tos140 disk opened from src.img, in a
// folder the case sets up: the lines it prints and what the folder holds
// afterwards. The runner is the one test of HostFiles (host_cases.cpp);
// test_host_links.cpp, _permissions, _attributes, _limits, _special_files,
// _report and _faults each instantiate it as Cases with the rows of their
// subject.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/e2e.h"

// The second user of the cases that need one.
inline constexpr uid_t nobody = 65534;

// Rows name only what they change.
struct host_case {
  const char* name = "";
  // In the case's folder, before the run.
  std::function<void(const std::filesystem::path&)> setup = [](const std::filesystem::path&) {};
  std::vector<std::string> args = {};  // run after -open src.img
  run_as who = run_as::me;
  bool second_user = false;  // needs root to set up; running as nobody needs it too
  run_report rep = run_report::file;
  rlim_t fsize_limit = RLIM_INFINITY;
  std::string faults = "";  // rules for the preloaded shim (support/faults.h), if any
  // Printed after the -open lines; {copy} stands for the name of the one
  // copy of old bytes (".NAME~xxxxxx.bak") in the case's folder.
  std::string lines = "";
  std::function<void(const std::filesystem::path&)> check = {};  // the folder afterwards
};
void PrintTo(const host_case& c, std::ostream* os);

class HostFiles : public ::testing::TestWithParam<host_case> {};

// A tos140 disk written by the tool; -open then -saveas as IMG gives it back
// byte for byte.
const std::string& source_image();

void put(const std::filesystem::path& p, const std::string& data, mode_t mode = 0644);
// Owner and group, of a link itself where P is one.
void own(const std::filesystem::path& p, uid_t uid);
std::set<std::string> entries(const std::filesystem::path& dir);
// A regular file (not a link) that holds BYTES.
void expect_file(const std::filesystem::path& p, const std::string& bytes);

inline const std::string opened = "C : open\no : Opened file src.img\n";
inline std::string saved(const std::string& name) { return "C : saveas\no : current image saved as " + name + "\n"; }
inline std::string refused(const std::string& name) { return "C : saveas\nE : Cannot create file " + name + "\n"; }
