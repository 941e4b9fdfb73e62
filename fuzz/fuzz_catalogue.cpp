// A raw catalogue and unit data put straight into the disk model, then the
// reader and every editing command on it. Byte 0: bit 0 chooses 4096-byte
// units (tos620) over 1024-byte units (tos140); the next 4096 bytes are the
// catalogue, the rest the units that follow it. Names of the first records
// are used as the targets of the edits, so they meet existing entries.
#include <algorithm>
#include <cstring>

#include "core/command.h"
#include "fuzz/fuzz_common.h"

namespace {
// The typed form [N:]name[.ext] of a record's key.
std::string typed_name(const unsigned char* e) {
  std::string name(reinterpret_cast<const char*>(e + 1), 8), ext(reinterpret_cast<const char*>(e + 9), 3);
  for (char& c : ext) c = static_cast<char>(c & 0x7F);
  std::string t = command::rtrim(name);
  if (ext != "   ") {
    t += '.';
    t += command::rtrim(ext);
  }
  int parent = e[0] & 0x7F;
  // A zero byte cannot travel in an argument; a leading "-" would make the
  // shell take the name for a key, and "0:" names the same root file.
  std::replace(t.begin(), t.end(), '\0', '#');
  return parent ? std::to_string(parent) + ":" + t : "0:" + t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::begin_input();
  const bool big = data[0] & 1;
  const img_format& f = command::format_list[big ? 2 : 0];
  command::current_format = f;
  command::image.init();
  command::image.set_au(f.au_size);
  const std::size_t room = static_cast<std::size_t>(f.volume_tracks()) * 4096;
  std::memcpy(command::image.img, data + 1, std::min(size - 1, room));

  fuzz::write_file("small.bin", std::string(300, 'a'));
  fuzz::write_file("big.bin", std::string(20000, 'b'));
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) names.push_back(typed_name(command::image.img + 32 * i));
  std::vector<std::string> args = {"-info", "-list", "-write", "small.bin", "-write", "big.bin",
                                   names[0], "-mkdir", "new", names[1], "-move", names[2],
                                   "moved.bin", "-move", names[3], "1:" + names[3], "-delete",
                                   names[4], names[5] + ".dir", "-read", names[0], "out.bin",
                                   "-sread", names[1], "-info", "-list", "-export", "ex"};
  fuzz::run(args);
  return 0;
}
