// "-open" of DSK and EDSK files, then every reader and writer. Byte 0:
//   bits 0-2  format row (mod rows)  bit 3  EDSK signature
//   bit 4     the rest is the whole file, as it stands
//   bit 5     the next 48 bytes overwrite the disk information block from
//             offset 0x30 (counts, track size, size table)
// Otherwise the rest fills the tracks' data of a well-formed file.
#include <algorithm>
#include <cstring>

#include "containers/dsk_format.h"
#include "core/command.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::begin_input();
  const uint8_t mode = data[0];
  const uint8_t* rest = data + 1;
  std::size_t left = size - 1;
  if (mode & 16) {
    fuzz::write_file("in.dsk", rest, left);
  } else {
    const img_format& f = command::format_list[(mode & 7) % command::format_list.size()];
    const int blocks = f.dsk_cylinders * f.dsk_heads;
    std::string file(static_cast<std::size_t>(f.dsk_size()), '\0');
    std::memcpy(file.data(), (mode & 8) ? edsk_id : dsk_id, 34);
    file[0x30] = static_cast<char>(f.dsk_cylinders);
    file[0x31] = static_cast<char>(f.dsk_heads);
    if (mode & 8) {
      for (int i = 0; i < blocks && i < 204; ++i) file[0x34 + i] = 0x11;
    } else {
      file[0x32] = 0x00;
      file[0x33] = 0x11;
    }
    for (int b = 0; b < blocks; ++b) {
      char* t = file.data() + 256 + static_cast<std::size_t>(b) * 4352;
      std::memcpy(t, track_id, 13);
      t[0x14] = 1;
      t[0x15] = 16;
      t[0x16] = 0x2A;
      t[0x17] = static_cast<char>(0xE5);
      std::memset(t + 256, 0xE5, 4096);
    }
    if ((mode & 32) && left >= 48) {
      std::memcpy(file.data() + 0x30, rest, 48);
      rest += 48;
      left -= 48;
    }
    // The volume starts after the system tracks; its first byte is the
    // volume header's mark.
    const int first = f.system_tracks();
    std::size_t pos = 0;
    for (int b = first; b < blocks && pos < left; ++b) {
      std::size_t n = std::min<std::size_t>(4096, left - pos);
      std::memcpy(file.data() + 256 + static_cast<std::size_t>(b) * 4352 + 256, rest + pos, n);
      pos += n;
    }
    file[256 + static_cast<std::size_t>(first) * 4352 + 256] = '\xFF';
    fuzz::write_file("in.dsk", file);
  }
  std::vector<std::string> args = {"-open", "in.dsk"};
  for (const std::string& a : fuzz::readers_and_writers()) args.push_back(a);
  fuzz::run(args);
  return 0;
}
