#pragma once
// Shared pieces of the fuzz targets: a private work folder, in-process runs
// of whole command lines, and the shared state put back between inputs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Called once per input: resets the shared state, empties the work folder
// and makes it the current folder. Standard output is silenced unless
// KELPIX_FUZZ_VERBOSE is set.
void begin_input();

void write_file(const std::string& name, const uint8_t* data, std::size_t size);
void write_file(const std::string& name, const std::string& data);

// Runs one command line through the tool's entry point.
int run(const std::vector<std::string>& args);

// The commands that read what -open loaded, and the writers of every form.
std::vector<std::string> readers_and_writers();

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
