#pragma once
// Temporary folders for tests.
#include <filesystem>
#include <string>

// The whole contents of a file; empty when it cannot be read.
std::string slurp(const std::filesystem::path& p);

// A fresh folder, removed with everything in it at the end of its scope,
// even where a test took the write or search bits away.
class temp_dir {
 public:
  std::filesystem::path path;

  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  // Writes data to name inside the folder (parent folders are made); returns the path.
  std::string write(const std::string& name, const std::string& data) const;
  std::string read(const std::string& name) const { return slurp(path / name); }
};

// A temporary folder that is the current folder for the object's lifetime;
// the previous folder is restored afterwards.
class scoped_temp_cwd {
 public:
  scoped_temp_cwd();
  ~scoped_temp_cwd();
  scoped_temp_cwd(const scoped_temp_cwd&) = delete;
  scoped_temp_cwd& operator=(const scoped_temp_cwd&) = delete;
  std::string path() const { return dir_.path.string(); }

 private:
  std::filesystem::path old_;
  temp_dir dir_;
};
