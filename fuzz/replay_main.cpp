// Replays fuzz inputs (files, or folders of files) through a target without a
// fuzzing engine, so the ordinary test run covers the corpus under the
// sanitizers. A path that does not exist, or no input at all, fails the run:
// a replay that lost its corpus must not pass.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  std::string counts;  // how many inputs each path gave, for the log
  bool missing = false;
  for (int i = 1; i < argc; ++i) {
    // Absolute: the targets change the current folder.
    fs::path p = fs::absolute(argv[i]);
    const std::size_t before = inputs.size();
    if (fs::is_directory(p)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else if (fs::is_regular_file(p)) {
      inputs.push_back(p);
    } else {
      std::fprintf(stderr, "replay: no file or folder %s\n", p.c_str());
      missing = true;
      continue;
    }
    counts += "\n  " + std::to_string(inputs.size() - before) + " from " + p.string();
  }
  if (missing) return 1;
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs to replay\n");
    return 1;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: cannot read %s\n", p.c_str());
      return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr, "replayed %zu inputs:%s\n", inputs.size(), counts.c_str());
  return 0;
}
