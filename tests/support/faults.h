#pragma once
// Faults after the first byte: runs of the binary that fail, stop or kill it
// at a chosen call (support/fault_shim.cpp has the rules), and what a folder
// holds afterwards.
#include <filesystem>
#include <map>
#include <string>

#include "support/e2e.h"

// Whether the binary under test takes a preloaded library: a statically
// linked build does not, and its fault cases are skipped.
bool fault_shim_loads();

// OPT with RULES for the shim (KELPIX_FAULT) added.
run_options with_faults(const std::string& rules, run_options opt = {});

// Whether strace can trace the binary here.
bool strace_works();

// OPT for a run under strace that writes its trace to TRACE.
run_options under_strace(const std::string& calls, const std::filesystem::path& trace, run_options opt = {});

// Every entry of a folder by name: a regular file's bytes, or "<link>",
// "<folder>", "<other>".
std::map<std::string, std::string> folder_entries(const std::filesystem::path& dir);
