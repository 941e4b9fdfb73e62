#include "core/img_format.h"

const std::vector<img_format>& disk_formats() {
  // tos4 and tos4ds have units up to 167 on each side, yet the free-unit
  // search offers them units 4 to 143, as on tos140: units 144 to 167 are
  // never allocated.
  static const std::vector<img_format> rows = {
      // name      size    tracks sys cat1 cat2 sides  au   units     DSK C x H
      {"tos140",   163840, 40,    1,  4,   4,   0,     1024, 4, 143,   40, 1},
      {"tos140ds", 327680, 40,    1,  4,   44,  1,     1024, 4, 143,   40, 2},
      {"tos620",   655360, 160,   1,  4,   4,   0,     4096, 1, 155,   80, 2},
      {"tos4",     172032, 42,    0,  0,   0,   0,     1024, 4, 143,   42, 1},
      {"tos4ds",   344064, 42,    0,  0,   46,  1,     1024, 4, 143,   42, 2},
  };
  return rows;
}

const img_format* format_named(const std::string& name) {
  for (const img_format& f : disk_formats())
    if (f.name == name) return &f;
  return nullptr;
}

const img_format* format_of_size(long size) {
  for (const img_format& f : disk_formats())
    if (f.size == size) return &f;
  return nullptr;
}
