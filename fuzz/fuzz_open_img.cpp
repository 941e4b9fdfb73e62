// "-open" of IMG and RAW files, then every command that reads what was
// loaded and every writer. Byte 0 of the input chooses how it becomes a file:
//   bits 0-2  format row (mod rows)   bit 3  name ends in .raw
//   bit 4     the rest is the whole file, as it stands
//   bit 5     the rest also overwrites the system area (recognition)
// Otherwise the rest becomes the volume of a file of the format's size, so
// the fuzzer works on catalogues and file data rather than on sizes.
#include <algorithm>
#include <cstring>

#include "core/command.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::begin_input();
  const uint8_t mode = data[0];
  const std::string name = (mode & 8) ? "in.raw" : "in.img";
  if (mode & 16) {
    fuzz::write_file(name, data + 1, size - 1);
  } else {
    const img_format& f = command::format_list[(mode & 7) % command::format_list.size()];
    std::string file(static_cast<std::size_t>(f.size), '\xE5');
    const std::size_t volume = static_cast<std::size_t>(f.img_volume_start());
    const int sides = f.sides + 1;
    for (int j = 0; j < f.system_tracks(); ++j)
      std::memcpy(file.data() + j * 4096, command::tos2a + (j / sides) * 4096, 4096);
    std::size_t from = (mode & 32) ? 0 : volume;
    std::size_t n = std::min(size - 1, file.size() - from);
    std::memcpy(file.data() + from, data + 1, n);
    if (!(mode & 32)) file[volume] = '\xFF';
    fuzz::write_file(name, file);
  }
  std::vector<std::string> args = {"-open", name};
  for (const std::string& a : fuzz::readers_and_writers()) args.push_back(a);
  fuzz::run(args);
  return 0;
}
