// "-dskscan" of arbitrary files, twice in one command line (the report's
// buffer carries over between the two), the second time on a cut copy.
#include <algorithm>

#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::begin_input();
  fuzz::write_file("a.dsk", data, size);
  fuzz::write_file("b.dsk", data, std::min<std::size_t>(size, 20));
  fuzz::run({"-dskscan", "a.dsk", "-dskscan", "b.dsk", "-dskscan", "missing.dsk"});
  return 0;
}
