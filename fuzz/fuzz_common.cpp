/*
 * Gives each fuzz input a fresh private work folder and runs whole command lines through the tool
 * in process. work() makes the folder on its first call, silences standard output unless
 * KELPIX_FUZZ_VERBOSE is set, and arranges removal at exit. begin_input makes that folder current,
 * empties it and resets command state before each input.
 */
#include "fuzz/fuzz_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/command.h"
#include "program/kelpix.h"

namespace fs = std::filesystem;

namespace fuzz {

namespace {
fs::path& work() {
  static fs::path dir = [] {
    // tmpfs keeps the many small saves cheap where it exists.
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "kelpix-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl then names the folder made; without
    // one no input can run, hence the abort.
    if (!mkdtemp(tmpl.data())) std::abort();
    if (!std::getenv("KELPIX_FUZZ_VERBOSE")) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);  // stderr stays: sanitizer reports go there
      close(null);
    }
    return fs::path(tmpl);
  }();
  // Registered once dir is built, so it runs before dir is destroyed.
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(work(), ec);
    });
    return true;
  }();
  (void)cleanup;
  return dir;
}
}  // namespace

void begin_input() {
  const fs::path& dir = work();
  std::error_code ec;
  fs::current_path(dir, ec);
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    // Owner rights are added first so that a folder an earlier input left unwritable or
    // unsearchable can still be emptied; errors land in ec and are ignored.
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(e.path(), ec);
  }
  command::reset_run_state();
}

void write_file(const std::string& name, const uint8_t* data, std::size_t size) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void write_file(const std::string& name, const std::string& data) {
  write_file(name, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

int run(const std::vector<std::string>& args) {
  // argv needs writable char pointers into strings that live through the whole call, so the
  // arguments are copied.
  std::vector<std::string> copy = args;
  copy.insert(copy.begin(), "kelpix");
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  // As for main, argv[argc] is null.
  argv.push_back(nullptr);
  return kelpix_main(static_cast<int>(copy.size()), argv.data());
}

std::vector<std::string> readers_and_writers() {
  return {"-info",          "-list",          "-export",        "ex",      "-sexport",
          "sx",             "-read",          "hello.bas",      "-sread",  "data0000",
          "-saveas",        "o.img",          "-saveas",        "o.raw",   "-saveas",
          "o.dsk",          "-saveas",        "o.edsk",         "-saveas", "o.tap",
          "-side",          "1",              "-info",          "-list",   "-export",
          "ex1",            "-saveas",        "o1.tap"};
}

}  // namespace fuzz
