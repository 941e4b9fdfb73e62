// DSK and EDSK files: a disk information block, then one track block per
// track, each a track information block and the track's sectors.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "containers/command_open.h"
#include "containers/command_saveas.h"
#include "containers/dsk_format.h"
#include "containers/image_file.h"
#include "core/tos_image.h"
#include "host/file.h"

namespace {

// A TOS track as a DSK track block: 16 sectors of 256 bytes (size code 1),
// formatted with 0xE5.
constexpr unsigned char tos_sectors = tos_image::track_sectors;
constexpr unsigned char tos_size_code = 1;
constexpr unsigned char tos_filler = 0xE5;
constexpr unsigned char tos_gap = 0x2A;

// Bytes that stand before a track's data in its block.

// The first row whose DSK file has this size; null when there is none.
const img_format* format_of_dsk_size(long size) {
  for (const img_format& f : command::format_list)
    if (f.dsk_size() == size) return &f;
  return nullptr;
}

// Puts the sectors of a track block in the order of their IDs: the sector
// with the k-th ID goes to position k, whatever order they were stored in
// and whether the IDs count from 0 or from 1. False, the block left as
// stored, when it is no TOS track: other than 16 sectors of size code 1, or
// IDs that are not 16 consecutive numbers.
bool place_by_id(unsigned char* block) {
  t_header info{};
  std::memcpy(&info, block, track_info_bytes);
  if (info.no_of_sectors != tos_sectors || info.sector_size != tos_size_code) return false;
  unsigned base = 255;
  for (int k = 0; k < tos_sectors; ++k) base = std::min<unsigned>(base, info.sectors[k].sector_id);
  std::array<unsigned, tos_sectors> position{};
  std::array<bool, tos_sectors> taken{};
  bool in_order = true;
  for (unsigned k = 0; k < tos_sectors; ++k) {
    const s_header& s = info.sectors[k];
    const unsigned p = s.sector_id - base;
    if (s.sector_size != tos_size_code || p >= tos_sectors || taken[p]) return false;
    taken[p] = true;
    position[k] = p;
    in_order = in_order && p == k;
  }
  if (in_order) return true;
  std::array<unsigned char, sizeof info.data> sorted;
  for (unsigned k = 0; k < tos_sectors; ++k)
    std::memcpy(&sorted[position[k] * tos_image::sector_bytes], block + track_info_bytes + k * tos_image::sector_bytes,
                tos_image::sector_bytes);
  std::memcpy(block + track_info_bytes, sorted.data(), sorted.size());
  return true;
}

// Places the sectors of every block that the reader takes for row by their
// IDs; the numbers, in file order, of the blocks that are there but no TOS
// track.
std::vector<int> place_sectors(std::vector<unsigned char>& data, const img_format& row) {
  std::vector<int> foreign;
  const int blocks = row.tracks * (row.sides + 1);
  for (int i = 0; i < blocks; ++i) {
    const std::size_t at = sizeof(d_header) + static_cast<std::size_t>(i) * sizeof(t_header);
    if (at >= data.size()) break;  // missing blocks keep the formatted fill
    if (data.size() - at < sizeof(t_header) || !place_by_id(&data[at])) foreign.push_back(i);
  }
  return foreign;
}

// The largest DSK file of any format.
std::size_t max_dsk_bytes() {
  long most = 0;
  for (const img_format& f : command::format_list) most = std::max(most, f.dsk_size());
  return static_cast<std::size_t>(most);
}

}  // namespace

int command_open::is_dsk(std::string name) {
  if (!format_of_dsk_size(fsize(name))) return 0;
  host_result<file_ptr> opened = open_host_file(name);
  if (!opened) {
    print_line("E : Canot open file " + name);
    return 0;
  }
  file_ptr f = std::move(*opened);
  d_header disk{};
  t_header first{};  // the first block's information; its data are not read
  if (!read_at(f.get(), 0, &disk, sizeof disk) || !read_at(f.get(), sizeof disk, &first, track_info_bytes))
    return 0;
  f.reset();
  if (std::memcmp(disk.ID, dsk_id, sizeof disk.ID) != 0 && std::memcmp(disk.ID, edsk_id, sizeof disk.ID) != 0)
    return 0;
  if (first.no_of_sectors != tos_sectors || first.filler != tos_filler || first.sector_size != tos_size_code)
    return 0;
  return 1;
}

void command_open::open_dsk(std::string name) {
  host_result<std::vector<unsigned char>> read = read_host_file(name, max_dsk_bytes());
  if (!read || read->size() < sizeof(d_header)) {
    print_line("E : Canot open file " + name);
    return;
  }
  std::vector<unsigned char> data = std::move(*read);
  d_header disk;
  std::memcpy(&disk, data.data(), sizeof disk);
  const img_format* row = format_of_size(static_cast<long>(disk.tracks) * disk.sides * tos_image::track_bytes);
  if (!row) {
    print_line("E : cannot find valid format for file " + name);
    return;
  }

  // Every block is taken as 4352 bytes; surplus blocks are ignored.
  const std::vector<int> foreign = place_sectors(data, *row);
  start_disk(*row);
  fill_from_tracks(data, sizeof disk, track_info_bytes, false);
  // The first track made this a TOS disk; one odd track does not undo that,
  // but the user has to know which tracks may not hold what they should.
  if (!foreign.empty())
    print_line("E : tracks of " + name + " that are not TOS tracks, read as stored: " +
               number_runs(foreign, [](int n) { return std::to_string(n); }, ", "));
  print_line("o : Opened file " + name);
}

namespace {

// The disk information block of a file of c cylinders and h heads.
d_header disk_info(int edsk, int c, int h) {
  d_header disk{};
  std::memcpy(disk.ID, edsk ? edsk_id : dsk_id, sizeof disk.ID);
  std::memcpy(disk.creator, "KELPIX v0.1", 11);
  disk.tracks = static_cast<unsigned char>(c);
  disk.sides = static_cast<unsigned char>(h);
  if (edsk) {
    for (int i = 0; i < c * h && i < static_cast<int>(sizeof disk.size_table); ++i)
      disk.size_table[i] = sizeof(t_header) / edsk_size_unit;
  } else {
    put_le16(disk.track_size, sizeof(t_header));
  }
  return disk;
}

// The block of one track: its information block and its 16 sectors, which
// are the positions 0 to 15 and name head 0 on both heads.
void fill_track_block(t_header& block, int cyl, int head, const unsigned char* data) {
  std::memcpy(block.ID, track_id, sizeof block.ID);
  block.data_rate = 1;       // single or double density
  block.recording_mode = 2;  // MFM
  block.sector_size = tos_size_code;
  block.no_of_sectors = tos_sectors;
  block.GAP_len = tos_gap;
  block.filler = tos_filler;
  block.track = static_cast<unsigned char>(cyl);
  block.side = static_cast<unsigned char>(head);
  for (int k = 0; k < tos_sectors; ++k) {
    s_header& s = block.sectors[k];
    s.track = static_cast<unsigned char>(cyl);
    s.side = 0;
    s.sector_id = static_cast<unsigned char>(k);
    s.sector_size = tos_size_code;
    s.status_1 = 0;
    s.status_2 = 0;
    put_le16(s.data_size, tos_image::sector_bytes);
  }
  std::memcpy(block.data, data, sizeof block.data);
}

}  // namespace

void command_saveas::save_dsk(std::string name, int edsk) {
  if (edsk) name = name.substr(0, name.size() - 4) + "dsk";
  std::vector<unsigned char> tracks;
  if (!image_tracks(name, true, tracks)) return;
  const int c = current_format.dsk_cylinders;
  const int h = current_format.dsk_heads;

  const d_header disk = disk_info(edsk, c, h);
  std::vector<unsigned char> out(sizeof disk);
  out.reserve(sizeof disk + static_cast<std::size_t>(c) * h * sizeof(t_header));  // one allocation
  std::memcpy(out.data(), &disk, sizeof disk);
  t_header block{};
  std::size_t next = 0;
  for (int cyl = 0; cyl < c; ++cyl)
    for (int head = 0; head < h; ++head) {
      fill_track_block(block, cyl, head, tracks.data() + next);
      next += sizeof block.data;
      const unsigned char* p = reinterpret_cast<const unsigned char*>(&block);
      out.insert(out.end(), p, p + sizeof block);
    }
  report_image_save(name, save_host_file(name, out.data(), out.size()), "E : Canot open file ");
}
