// "-open" of TAP files, with or without a disk in memory, then every reader
// and writer. Byte 0: bit 0 creates a tos140 disk first, bit 1 a tos620 disk
// (bit 0 wins). The rest is the tape file.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::begin_input();
  fuzz::write_file("in.tap", data + 1, size - 1);
  std::vector<std::string> args;
  if (data[0] & 1)
    args = {"-new", "tos140"};
  else if (data[0] & 2)
    args = {"-new", "tos620"};
  args.push_back("-open");
  args.push_back("in.tap");
  for (const std::string& a : fuzz::readers_and_writers()) args.push_back(a);
  fuzz::run(args);
  return 0;
}
