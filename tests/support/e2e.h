#pragma once
// Runs the built kelpix binary in a fresh temporary folder and collects what
// it did: stdout, stderr, exit code and every file in the folder afterwards.
#include <map>
#include <string>
#include <vector>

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
// are created). The folder is removed afterwards.
run_result run_kelpix(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& inputs = {});

// The banner that every run writes to stderr.
extern const std::string banner;
