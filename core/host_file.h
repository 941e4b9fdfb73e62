#pragma once
// Host file access shared by the commands.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// An open host file, closed when it goes out of scope.
struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Size from the file status as a signed 32-bit count: -1 when the status
// cannot be read, 0 for a folder.
long host_file_size(const std::string& name);

enum class save_status { ok, cannot_create, write_failed };

// Writes data as the file name without ever leaving a half-written file in
// its place: the bytes go to a temporary file in the same folder, which is
// flushed and renamed over the target only when every byte is on disk. An
// existing target keeps its permission bits.
save_status save_host_file(const std::string& name, const unsigned char* data, std::size_t n);

// Reads a whole host file of at most max_bytes bytes; false when it cannot
// be opened or read, or is larger.
bool read_host_file(const std::string& name, std::vector<unsigned char>& out, std::size_t max_bytes);

enum class new_file_status { ok, taken, cannot_create, write_failed };

// Writes data as a new file name and never replaces anything: when the name
// exists (a file, a folder, a link), or is taken by another process while
// the bytes are being written, nothing is written there and the result is
// taken. The bytes go to a temporary file in the same folder that is linked
// to the name only when every byte is on disk.
new_file_status save_new_host_file(const std::string& name, const unsigned char* data, std::size_t n);
