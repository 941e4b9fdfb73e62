/*
 * Builds run_options for runs under the fault shim or strace, and checks once per test process
 * whether each works here. with_faults preloads the shim with its rules, and under_strace wraps
 * the run in strace. Both add to ASAN_OPTIONS while keeping the host's value. folder_entries
 * reports what a folder holds after such a run.
 */
#include "support/faults.h"

#include <cstdlib>

#include "support/host_tools.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The sanitizer runtime would refuse to start behind a preloaded library
// and cannot check for leaks under ptrace; the rest of its options stay.
std::string asan_options(const std::string& extra) {
  const char* now = std::getenv("ASAN_OPTIONS");
  // For example, ASAN_OPTIONS "a=1" with extra "detect_leaks=0" gives "a=1:detect_leaks=0"; when
  // it is unset or empty, only extra is kept.
  return "ASAN_OPTIONS=" + std::string(now ? now : "") + (now && *now ? ":" : "") + extra;
}

}  // namespace

bool fault_shim_loads() {
  // The probe runs only on the first call; later calls return the cached answer.
  static const bool loads = [] {
    const temp_dir tmp;
    const fs::path probe = tmp.path / "loaded";
    // Empty rules load the shim without any fault, so the run only creates the probe file.
    run_options opt = with_faults("");
    opt.env.push_back("KELPIX_FAULT_PROBE=" + probe.string());
    run_kelpix_in(tmp.path, {"-help"}, opt);
    return fs::exists(probe);
  }();
  return loads;
}

run_options with_faults(const std::string& rules, run_options opt) {
  opt.env.push_back(std::string("LD_PRELOAD=") + KELPIX_FAULT_SHIM);
  opt.env.push_back("KELPIX_FAULT=" + rules);
  opt.env.push_back(asan_options("verify_asan_link_order=0"));
  return opt;
}

bool strace_works() {
  static const bool works = have_tool("strace") && std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
  return works;
}

run_options under_strace(const std::string& calls, const fs::path& trace, run_options opt) {
  // -f follows child processes, -y prints the paths behind file descriptors, and -qq drops attach
  // and exit messages.
  opt.wrapper = {"strace", "-f", "-qq", "-y", "-e", "trace=" + calls, "-o", trace.string()};
  opt.env.push_back(asan_options("detect_leaks=0"));
  return opt;
}

std::map<std::string, std::string> folder_entries(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // symlink_status reports a link as a link instead of following it.
    const fs::file_type t = e.symlink_status().type();
    out[name] = t == fs::file_type::regular     ? slurp(e.path())
                : t == fs::file_type::symlink   ? "<link>"
                : t == fs::file_type::directory ? "<folder>"
                                                : "<other>";
  }
  return out;
}
