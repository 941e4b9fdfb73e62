#pragma once
// Runs the built kelpix binary and collects what it did: stdout, stderr,
// exit code and, for run_kelpix, every file in its folder afterwards.
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using files_t = std::map<std::string, std::string>;  // relative path -> contents

struct run_result {
  std::string out;
  std::string err;
  int code = -1;
  // Relative path -> contents of every regular file in the folder after the
  // run, the input files included.
  std::map<std::string, std::string> files;
  // Paths of folders in the folder after the run.
  std::vector<std::string> folders;
};

// inputs: relative path -> contents, written before the run (parent folders
// are created) in a fresh temporary folder, which is removed afterwards.
run_result run_kelpix(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& inputs = {});

// Who runs the binary: the test's user, or nobody (65534) through setpriv,
// which needs the tests to run as root.
enum class run_as { me, nobody };
// Where the report goes: a file that is read back, a closed stdout, a pipe
// whose reader has gone, a pipe that is read, or a terminal (the slave of a
// pseudo-terminal, output processing off so that its bytes are the tool's
// own) whose master is read.
enum class run_report { file, closed, broken_pipe, pipe, terminal };

struct process_result {
  std::string out;  // with run_report::file, pipe and terminal
  std::string err;
  int code = -1;
  bool blocked = false;  // killed after 30 s
};

// How a run is made: who runs it, where its report goes, its limits and
// environment.
struct run_options {
  run_as who = run_as::me;
  run_report rep = run_report::file;
  rlim_t fsize_limit = RLIM_INFINITY;
  rlim_t nofile_limit = RLIM_INFINITY;
  std::optional<mode_t> umask;
  std::vector<std::string> env;      // NAME=value, added to the environment
  std::vector<std::string> wrapper;  // a program that runs the binary (strace ...)
  std::vector<int> blocked_signals;  // blocked when the binary starts, as a parent may leave them
  // Called each time the binary stops itself (SIGSTOP); it goes on after.
  std::function<void()> on_stop;
};
// Runs the binary in DIR as it stands.
process_result run_kelpix_in(const std::filesystem::path& dir, const std::vector<std::string>& args,
                             const run_options& opt = {});

// The banner that every run writes to stderr.
extern const std::string banner;

// The files after the run are exactly the inputs, untouched, and the new
// ones (made), byte for byte: no other file may change or appear.
void expect_files(const run_result& r, const files_t& inputs, const files_t& made);
