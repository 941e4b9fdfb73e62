// The disk model: geometry, interleave, catalogue records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/command.h"
#include "support/fixtures.h"

namespace {

// The disk model is large; keep it off the stack.
std::unique_ptr<tos_image> fresh() { return std::make_unique<tos_image>(); }

// A new model is all zeros, with img and dir both at the start of image, side 0 and get_au()
// returning 0.
TEST(TosImage, StartsEmpty) {
  auto d = fresh();
  EXPECT_EQ(d->get_dir(0).parent, 0);
  EXPECT_EQ(d->get_au(), 0);
  EXPECT_EQ(d->side, 0);
  EXPECT_EQ(d->img, d->image);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(d->dir), d->image);
  for (unsigned char b : d->image) ASSERT_EQ(b, 0);
}

// set_side(1) moves img 327680 bytes into image, and dir moves with it. init() then goes back to
// side 0, sets 1024-byte units and fills the whole image with 0xE5.
TEST(TosImage, InitFormatsSideZero) {
  auto d = fresh();
  d->set_side(1);
  EXPECT_EQ(d->img, d->image + 327680);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(d->dir), d->img);
  d->init();
  EXPECT_EQ(d->img, d->image);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(d->dir), d->image);
  EXPECT_EQ(d->side, 0);
  EXPECT_EQ(d->get_au(), 1024);
  for (unsigned char b : d->image) ASSERT_EQ(b, 0xE5);
}

// Only 0 and 1 are taken: any other number leaves side 1 and its address as they were.
TEST(TosImage, SetSideIgnoresOtherNumbers) {
  auto d = fresh();
  d->set_side(1);
  for (int s : {2, -1, 1000}) {
    d->set_side(s);
    EXPECT_EQ(d->side, 1);
    EXPECT_EQ(d->img, d->image + 327680);
  }
}

// Tracks are 4096 bytes of sixteen 256-byte sectors, and tos_isector maps each sector through
// trackSkew. So logical sector 17 is track 1, sector 1, which lies at physical slot 7.
TEST(TosImage, AddressesFollowTheInterleaveAndTheUnitSize) {
  auto d = fresh();
  EXPECT_EQ(d->tos_isector(17), d->img + 4096 + 7 * 256);
  EXPECT_EQ(d->tos_isector(0, 1), d->img + 1792);
  EXPECT_EQ(d->tos_isector(0, 15), d->img + 2304);
  EXPECT_EQ(d->tos_sector(33), d->img + 33 * 256);
  EXPECT_EQ(d->tos_sector(2, 3), d->img + 2 * 4096 + 3 * 256);
  EXPECT_EQ(d->tos_track(5), d->img + 5 * 4096);
  // tos_isector(0, 15) at 2304 = 9 * 256 means skew(15) is 9, so the inverse check also needs
  // skew(9) to be 15.
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(d->trackSkew[k], skew(k));
    EXPECT_EQ(d->trackSkew[d->trackSkew[k]], k) << "the table is its own inverse";
  }
  d->init();
  d->set_au(4096);
  // 155 units of 4096 bytes are 634880 bytes. With that unit size, 159 is the last valid unit and
  // 160 is refused.
  EXPECT_EQ(d->tos_au(155), d->img + 634880);
  EXPECT_TRUE(d->au_valid(155));
  EXPECT_TRUE(d->au_valid(159));
  EXPECT_FALSE(d->au_valid(160));
  d->set_au(1024);
  d->set_side(1);
  EXPECT_TRUE(d->au_valid(255));
}

TEST(TosImage, GetDirDecodesAttributes) {
  auto d = fresh();
  d->init();
  // Record bytes 9 and 10, the first two extension bytes, carry bit 7. get_dir reports them as the
  // readonly and hidden flags while the extension still reads DIR, and the name is padded to eight
  // characters.
  std::string r = record(0x81, "GAMES", "DIR", 0, 0, 0, {3});
  r[9] = static_cast<char>(0xC4);
  r[10] = static_cast<char>(0xC9);
  std::memcpy(d->img + 32, r.data(), 32);
  const tos_dir& e = d->get_dir(1);
  EXPECT_EQ(e.parent, 0x81);
  EXPECT_EQ(e.name, "GAMES   ");
  EXPECT_EQ(e.ext, "DIR");
  EXPECT_EQ(e.readonly, 1);
  EXPECT_EQ(e.hidden, 1);
  EXPECT_EQ(e.blocks[0], 3);

  r[11] = static_cast<char>(0xD2);
  std::memcpy(d->img + 64, r.data(), 32);
  EXPECT_EQ(d->get_dir(2).ext, "DI\xD2") << "bit 7 of the third byte is kept";

  std::string f = record(2, "A", "B", 3, 44, 300, {4, 5});
  std::memcpy(d->img + 96, f.data(), 32);
  const tos_dir& g = d->get_dir(3);
  EXPECT_EQ(g.part, 3);
  EXPECT_EQ(g.tail, 44);
  EXPECT_EQ(g.size, 300);
  EXPECT_EQ(g.blocks[1], 5);
}

TEST(TosImage, SetDirUpcasesCutsAndStoresTheSizeBigEndian) {
  auto d = fresh();
  d->init();
  d->set_dir(0, tos_dir(255, "ANEWDISK", "DIR", 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(record_at(0, *d), volume_header("ANEWDISK"));

  d->set_dir(1, tos_dir(1, "abc", "x", 2, 7, 300, 1, 1, 9));
  std::string e = record_at(1, *d);
  // The two flag arguments set bit 7 on the first two extension bytes, giving 0xD8 for X and 0xA0
  // for the padding space.
  EXPECT_EQ(e.substr(0, 12), std::string("\x01" "ABC     ") + "\xD8\xA0 ");
  EXPECT_EQ(static_cast<unsigned char>(e[12]), 2);
  EXPECT_EQ(static_cast<unsigned char>(e[13]), 7);
  // 300 is stored big-endian in bytes 14 and 15 as 1 and 44, since 1 * 256 + 44 = 300. The last
  // argument fills all sixteen block bytes.
  EXPECT_EQ(static_cast<unsigned char>(e[14]), 1);
  EXPECT_EQ(static_cast<unsigned char>(e[15]), 44);
  EXPECT_EQ(e.substr(16), std::string(16, '\x09'));

  d->set_dir(2, tos_dir(0, "abcdefghij", "text", 0, 0, 0, 0, 0, 0));
  // The name "abcdefghij" is cut to ABCDEFGH and the extension "text" to TEX.
  EXPECT_EQ(record_at(2, *d).substr(1, 11), "ABCDEFGHTEX");
}

// A record's size field and tail as the catalogue stores them, and back.
TEST(TosImage, ByteCountEncodesAsRecordsAndTailAndDecodesBack) {
  struct row {
    long bytes;
    int records, tail;
  };
  // In every row, records is twice the number of 256-byte sectors the bytes take, rounded up, and
  // tail is the bytes mod 256. For example, 257 bytes take two sectors, giving 4 records and a
  // tail of 1.
  for (const row& r : {row{0, 0, 0}, row{1, 2, 1}, row{255, 2, 255}, row{256, 2, 0}, row{257, 4, 1},
                       row{16384, 128, 0}, row{65536, 512, 0}}) {
    const record_size s = encode_byte_count(r.bytes);
    EXPECT_EQ(s.records, r.records) << r.bytes;
    EXPECT_EQ(s.tail, r.tail) << r.bytes;
    EXPECT_EQ(decode_byte_count(s), r.bytes);
  }
  // Counts that other systems may write: an odd number of records, and a
  // tail counted in the last 128-byte record, which the sector rule would
  // take below zero.
  struct odd {
    int records, tail;
    long bytes;
  };
  // Three records with no tail read as 384 (3 * 128). A tail of 200 in one record reads as 72, and
  // a tail of 44 in three records as 172.
  for (const odd& o : {odd{3, 0, 384}, odd{1, 1, 1}, odd{1, 127, 127}, odd{1, 128, 0}, odd{1, 200, 72},
                       odd{0, 5, 0}, odd{3, 44, 172}})
    EXPECT_EQ(decode_byte_count({o.records, o.tail}), o.bytes) << o.records << " records, tail " << o.tail;
}

}  // namespace
