// The format table, pinned row by row. The readers, the writers, the disk
// model, the fixtures and the fuzz targets all take their geometry from it,
// so a wrong value here would pass everywhere else.
#include <gtest/gtest.h>

#include "core/command.h"
#include "support/param_name.h"

namespace {

struct format_case {
  std::string name;
  int size, tracks, system, first_cat, second_cat, sides;
  int au_size, first_free_au, last_free_au;
  long img_volume_start, dsk_size;
  int dsk_cylinders, dsk_heads;
  friend void PrintTo(const format_case& r, std::ostream* os) { *os << r.name; }
};

// tos4 and tos4ds offer units 4 to 143 like tos140, although their sides
// hold units up to 167.
const std::vector<format_case> documented = {
    {"tos140", 163840, 40, 1, 4, 4, 0, 1024, 4, 143, 16384, 174336, 40, 1},
    {"tos140ds", 327680, 40, 1, 4, 44, 1, 1024, 4, 143, 32768, 348416, 40, 2},
    {"tos620", 655360, 160, 1, 4, 4, 0, 4096, 1, 155, 16384, 696576, 80, 2},
    {"tos4", 172032, 42, 0, 0, 0, 0, 1024, 4, 143, 0, 183040, 42, 1},
    {"tos4ds", 344064, 42, 0, 0, 46, 1, 1024, 4, 143, 0, 365824, 42, 2},
};

class FormatRow : public testing::TestWithParam<format_case> {};

TEST_P(FormatRow, HoldsTheDocumentedGeometry) {
  const format_case& c = GetParam();
  const img_format* f = format_named(c.name);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, c.size);
  EXPECT_EQ(f->tracks, c.tracks);
  EXPECT_EQ(f->system, c.system);
  EXPECT_EQ(f->first_cat, c.first_cat);
  EXPECT_EQ(f->second_cat, c.second_cat);
  EXPECT_EQ(f->sides, c.sides);
  EXPECT_EQ(f->au_size, c.au_size);
  EXPECT_EQ(f->first_free_au, c.first_free_au);
  EXPECT_EQ(f->last_free_au, c.last_free_au);
  EXPECT_EQ(f->img_volume_start(), c.img_volume_start);
  EXPECT_EQ(f->dsk_size(), c.dsk_size);
  EXPECT_EQ(f->dsk_cylinders, c.dsk_cylinders);
  EXPECT_EQ(f->dsk_heads, c.dsk_heads);
  EXPECT_EQ(format_of_size(c.size), f);
  // The units offered lie in the volume of one side.
  EXPECT_LE(static_cast<long>(f->last_free_au + 1) * f->au_size, f->volume_tracks() * 4096L);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FormatRow, testing::ValuesIn(documented), row_name());

TEST(FormatTable, RowsInLookupOrder) {
  ASSERT_EQ(command::format_list.size(), documented.size());
  for (std::size_t i = 0; i < documented.size(); ++i) EXPECT_EQ(command::format_list[i].name, documented[i].name);
  EXPECT_EQ(&command::format_list, &disk_formats());
  EXPECT_EQ(format_named("TOS140"), nullptr);
  EXPECT_EQ(format_of_size(174336), nullptr);
}

// The disk model knows only its unit size, so formats that share one must
// offer the same units.
TEST(FormatTable, UnitSizeDecidesTheUnitsOffered) {
  for (const img_format& a : command::format_list)
    for (const img_format& b : command::format_list)
      if (a.au_size == b.au_size) {
        EXPECT_EQ(a.first_free_au, b.first_free_au) << a.name << " " << b.name;
        EXPECT_EQ(a.last_free_au, b.last_free_au) << a.name << " " << b.name;
      }
}

}  // namespace
