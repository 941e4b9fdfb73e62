/*
 * Makes uniquely named folders under the system temp directory with mkdtemp and removes each one
 * with everything in it; scoped_temp_cwd makes one of them the current folder for its own
 * lifetime.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

temp_dir::temp_dir() {
  std::string t = (fs::temp_directory_path() / "kelpix-test-XXXXXX").string();
  if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
  path = t;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // Owner rights go back on each folder as the walk reaches it, before the iterator descends into
  // it, so folders a test locked can be searched and emptied. Errors land in ec and end the walk
  // instead of throwing from a destructor.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

std::string temp_dir::write(const std::string& name, const std::string& data) const {
  const fs::path p = path / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
  return p.string();
}

// old_ is declared before dir_, so the previous folder is captured before the new one exists. In
// the destructor the body restores it before dir_ is destroyed, so the removed folder is never the
// current one.
scoped_temp_cwd::scoped_temp_cwd() : old_(fs::current_path()) { fs::current_path(dir_.path); }

scoped_temp_cwd::~scoped_temp_cwd() {
  std::error_code ec;
  fs::current_path(old_, ec);
}
