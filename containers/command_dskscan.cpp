/*
 * Prints the layout of a DSK or EDSK image. exec reads the disk header into buf, and
 * show_disk_info picks the format from its ID. Track blocks are then read in file order:
 * show_track reads each information block, lists its sectors through show_sectors, and consume
 * skips the data so the next read lands on the next block. EDSK lengths come from the size table
 * through edsk_block_size, while DSK blocks all share the header's track size. After a short read,
 * ended stays set and the next stored track stops the scan.
 */
#include "containers/command_dskscan.h"

#include <cstring>
#include <memory>

#include "host/file.h"

namespace {

// Sums of sector sizes are exact below this bound and shown as a bound above.
constexpr std::uint64_t sum_limit = std::uint64_t{1} << 63;

}  // namespace

int command_dskscan::min_params() { return 1; }
int command_dskscan::max_params() { return 1; }

void command_dskscan::help() {
  print_line(" -dskscan <filename>");
  print_line("\tShows internal structure of a dsk image.");
}

command_dskscan::~command_dskscan() = default;

void command_dskscan::exec(std::list<std::string> params) { exec(params.front()); }

// n is a sector size code and the size is 2^(n+7), so code 2 gives 512. From bits 63 upward the
// power is shown as text, so the shift never overflows.
std::string command_dskscan::size_text(unsigned n, std::size_t width) {
  const unsigned bits = n + 7;
  if (bits <= 62) return dec(static_cast<long long>(std::int64_t{1} << bits), width);
  return pad_left("2^" + std::to_string(bits), width);
}

// Reads and drops n bytes in chunks of at most track_room, into buf at th. This runs only after
// the track header has been printed. The return is the count actually read, which is less than n
// at end of file or on a read error.
std::int64_t command_dskscan::consume(std::FILE* f, std::int64_t n) {
  std::int64_t done = 0;
  while (done < n) {
    const std::size_t part = static_cast<std::size_t>(
        n - done < static_cast<std::int64_t>(track_room) ? n - done : track_room);
    const std::size_t got = std::fread(buf + th, 1, part, f);
    done += static_cast<std::int64_t>(got);
    if (got < part) break;
  }
  return done;
}

void command_dskscan::exec(const std::string& name) {
  print_line("");
  print_line("----====    dskinfo    ====----");
  print_line("");

  host_result<file_ptr> opened = open_host_file(name);
  if (!opened) {
    print_line("E : Cannot open file " + quoted(name));
    print_line("");
    return;
  }
  file_ptr f = std::move(*opened);

  // Not checked on purpose: a short file leaves earlier bytes of buf in place.
  (void)std::fread(buf + dh, 1, sizeof(d_header), f.get());

  print_line("File name : " + name);
  const int format = show_disk_info();
  if (format < 0) return;

  // Track count times side count: 40 tracks on 2 sides give 80 blocks.
  const int blocks = *dfield(offsetof(d_header, tracks)) * *dfield(offsetof(d_header, sides));
  // DSK: one length for every block, its track information block included.
  const std::int64_t dsk_size =
      static_cast<std::int64_t>(le16(dfield(offsetof(d_header, track_size)))) - std::int64_t{track_info_bytes};
  bool ended = false;
  for (int i = 0; i < blocks; ++i) {
    std::int64_t size = dsk_size;
    // Only EDSK can skip a block or give it its own length; a DSK block always uses dsk_size.
    if (format == 1) {
      const block b = edsk_block_size(i, blocks, ended, size);
      // The stop line has already been printed by edsk_block_size.
      if (b == block::stop) return;
      if (b == block::not_stored) continue;
    }
    if (!show_track(f, i, blocks, size, ended)) return;
  }
  print_line("");
}

int command_dskscan::show_disk_info() {
  int format;
  // The ID is compared only over the signature's length, so the rest of the field does not affect
  // the format.
  if (std::memcmp(dfield(offsetof(d_header, ID)), h_DSK.data(), h_DSK.size()) == 0) {
    format = 0;
    print_line("Format    : DSK");
  } else if (std::memcmp(dfield(offsetof(d_header, ID)), h_EDSK.data(), h_EDSK.size()) == 0) {
    format = 1;
    print_line("Format    : EDSK");
  } else {
    print_line("Format    : Unknown.");
    print_line("");
    return -1;
  }

  const unsigned char* cr = dfield(offsetof(d_header, creator));
  const std::size_t cr_len = sizeof(d_header::creator);
  // The creator is shown up to its first zero byte, or whole when it has none.
  const void* zero = std::memchr(cr, 0, cr_len);
  const std::string creator(reinterpret_cast<const char*>(cr),
                            zero ? static_cast<const unsigned char*>(zero) - cr : cr_len);
  print_line("Creator   : " + shown(creator));
  print_line("Sides     : " + dec(*dfield(offsetof(d_header, sides))));
  print_line("Tracks    : " + dec(*dfield(offsetof(d_header, tracks))));
  print_line("");
  print_line("----====   trackinfo   ====----");
  return format;
}

command_dskscan::block command_dskscan::edsk_block_size(int i, int blocks, bool ended, std::int64_t& size) const {
  // The size table has no entry past its end; stop rather than read one.
  // A file that has already ended gets the end-of-file message instead.
  if (i >= size_table_entries && !ended) {
    print_line("");
    print_line("E : [!] EDSK size table ends after " + dec(size_table_entries) + " tracks. (" +
               dec(blocks - i) + " more not shown)");
    print_line("");
    return block::stop;
  }
  // Past the table only the ended file reaches here; it stops at the read.
  const unsigned entry =
      i < size_table_entries ? *dfield(offsetof(d_header, size_table) + static_cast<std::size_t>(i)) : 1;
  if (entry == 0) {
    // An unformatted track: the file stores no block for it.
    print_line("");
    print_line("Track " + dec(i, 2) + ":");
    print_line("  size: 0, not stored (size table entry 0)");
    return block::not_stored;
  }
  // The entry counts the track information block too.
  size = static_cast<std::int64_t>(entry) * std::int64_t{edsk_size_unit} - std::int64_t{track_info_bytes};
  return block::stored;
}

bool command_dskscan::show_track(file_ptr& f, int i, int blocks, std::int64_t size, bool& ended) {
  // When ended was set by an earlier short skip, nothing is read and the missing track count is
  // reported instead.
  if (ended || std::fread(buf + th, 1, track_info_bytes, f.get()) != track_info_bytes) {
    f.reset();
    print_line("");
    print_line("E : [EOF!] No more tracks to read. (should be " + dec(blocks - i) + " more)");
    print_line("");
    return false;
  }
  // A block length that does not match the data makes the next read land off a track header, and
  // that is caught here.
  if (std::memcmp(tfield(offsetof(t_header, ID)), h_TRACK.data(), h_TRACK.size()) != 0) {
    f.reset();
    print_line("");
    print_line("");
    print_line("E : DSK internal error. Track size doesn't match.");
    print_line("");
    return false;
  }

  print_line("");
  print_line("Track " + dec(i, 2) + ":");
  const unsigned count = *tfield(offsetof(t_header, no_of_sectors));
  print_line("  size: " + dec(size) + ", trk: " + dec(*tfield(offsetof(t_header, track)), 2) +
             ", side: " + dec(*tfield(offsetof(t_header, side))) +
             ", sector size: " + size_text(*tfield(offsetof(t_header, sector_size)), 4) +
             ", GAP: 0x" + hex(*tfield(offsetof(t_header, GAP_len)), 2) +
             ", filler: 0x" + hex(*tfield(offsetof(t_header, filler)), 2) +
             ", sectors: " + dec(count));

  // The sizes of the listed sectors are summed and compared with the block length taken from the
  // header.
  const std::uint64_t csize = show_sectors(count);
  // A negative size, from a length smaller than the track information block, is always reported as
  // a mismatch.
  if (size < 0 || static_cast<std::uint64_t>(size) != csize)
    print_line("o :     [!] header size != calculated size : " + dec(size) + " / " +
               (csize >= sum_limit ? std::string("2^63 or more") : dec(static_cast<long long>(csize))));

  // A negative size cannot be skipped, so, like a short skip, it marks the file ended, and the
  // next stored track stops at the read.
  if (size < 0 || consume(f.get(), size) < size) ended = true;
  return true;
}

std::uint64_t command_dskscan::show_sectors(unsigned count) const {
  // The block holds track_list_entries entries; a larger count lists only those.
  const unsigned listed = count < track_list_entries ? count : track_list_entries;
  std::uint64_t csize = 0;
  for (unsigned s = 0; s < listed; ++s) {
    const unsigned char* e = tfield(offsetof(t_header, sectors) + s * sizeof(s_header));
    const unsigned code = e[offsetof(s_header, sector_size)];
    print_line("    Sector ID: " + dec(e[offsetof(s_header, sector_id)], 3) +
               ", trk: " + dec(e[offsetof(s_header, track)], 2) +
               ", side: " + dec(e[offsetof(s_header, side)], 1) +
               ", size: " + size_text(code, 4) +
               ", data size: " + dec(le16(e + offsetof(s_header, data_size)), 4));
    // Code 56 or more gives a term of 2^63 or beyond, so the sum is pinned at sum_limit instead of
    // shifting.
    if (code + 7 >= 63)
      csize = sum_limit;
    else
      csize += std::uint64_t{1} << (code + 7);
    if (csize >= sum_limit) csize = sum_limit;  // stays there: a few terms below 2^63 each
  }
  return csize;
}
