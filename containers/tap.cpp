// ZX Spectrum TAP tape files: recognition, import of data blocks as TOS files
// with a TOS header built from the ZX header, and export of the current side.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "containers/command_new.h"
#include "containers/command_open.h"
#include "containers/command_saveas.h"
#include "containers/image_file.h"
#include "core/le16.h"
#include "core/tos_header.h"
#include "host/file.h"

namespace {

constexpr std::size_t tap_buffer_bytes = 1048576;
// A data block's length word counts flag and checksum besides the payload.
constexpr long max_tape_payload = 65533;
const std::string headerless_name = "DATA0000";

void append_le16(std::vector<unsigned char>& out, unsigned v) {
  unsigned char w[2];
  put_le16(w, v);
  out.insert(out.end(), w, w + 2);
}

// The 17-byte payload of a header block: type, ten name bytes, length,
// parameter 1 (start) and parameter 2 (bass). As built, the header that a
// data block without one gets; on import a field that a short header block
// does not hold is -1, and the data block supplies it.
struct zx_header {
  unsigned type = 3;
  std::string name = headerless_name;
  long len = -1, start = -1, bass = -1;
};

// The start a block of len bytes gets where nothing gives one: the address
// that ends it at the top of the 64 KiB address space.
unsigned start_at_the_top(long len) {
  constexpr long address_space = 65536;
  return static_cast<unsigned>((address_space - len % address_space) % address_space);
}

// ---------------------------------------------------------------------------
// Import

// With no disk in memory: a new one of the first format whose side holds
// more bytes than the tape; false, after the line, when none does.
bool new_disk_for_tape(long csize) {
  for (const img_format& fmt : command::format_list)
    if (static_cast<long>(fmt.tracks) * tos_image::track_bytes > csize) {
      command_new fresh;
      fresh.exec(std::list<std::string>{fmt.name});
      return true;
    }
  print_line("TAP too long. No valid IMG format.");
  return false;
}

// The next block into data (flag, payload, checksum) and its length; false
// when the file ends inside its length word or inside the block.
bool read_block(std::FILE* f, std::vector<unsigned char>& data, std::size_t& bsize) {
  unsigned char w[2];
  if (std::fread(w, 1, 2, f) != 2) return false;
  bsize = le16(w);
  return std::fread(data.data(), 1, bsize, f) == bsize;
}

bool checksum_ok(const std::vector<unsigned char>& data, std::size_t bsize) {
  unsigned char sum = 0;
  for (std::size_t i = 0; i < bsize; ++i) sum ^= data[i];
  return sum == 0;
}

// The header that a header block of bsize bytes holds; a short one still
// counts, with the fields it holds.
zx_header read_zx_header(const std::vector<unsigned char>& data, std::size_t bsize) {
  // The payload lies between the flag and the checksum.
  const std::size_t held = bsize >= 2 ? bsize - 2 : 0;
  if (bsize < 19) print_line("E : header block too short.");
  auto word = [&](std::size_t at) -> long { return held < at + 1 ? -1 : static_cast<long>(le16(&data[at])); };
  zx_header h;
  if (held >= 1) h.type = data[1];
  const std::size_t name_bytes = std::min<std::size_t>(held >= 1 ? held - 1 : 0, 10);
  if (name_bytes > 0)
    h.name = std::string(reinterpret_cast<const char*>(&data[2]), name_bytes) + std::string(10 - name_bytes, ' ');
  h.len = word(12);
  h.start = word(14);
  h.bass = word(16);
  return h;
}

// The TOS header of a data block with payload bytes, from the ZX header
// that announced it; what that header lacks comes from the block.
tos_header tos_header_from(const zx_header& zx, std::size_t payload) {
  tos_header t;
  t.type = zx.type;
  t.len = zx.len >= 0 ? static_cast<unsigned>(zx.len) : static_cast<unsigned>(payload);
  t.start = zx.start >= 0 ? static_cast<unsigned>(zx.start) : start_at_the_top(t.len);
  t.bass = zx.bass >= 0 ? static_cast<unsigned>(zx.bass) : t.len;
  return t;
}

// Turns the data block in data into the file's bytes in place: the TOS
// header, then the header's len bytes of payload. Returns the file size.
long build_file(std::vector<unsigned char>& data, std::size_t payload, const tos_header& t,
                const std::string& name) {
  const std::size_t hl = t.header_bytes();
  std::memmove(&data[hl], &data[1], payload);
  if (t.len > payload) {
    // Keep what the tape holds; the missing bytes read as zero.
    std::memset(&data[hl + payload], 0, t.len - payload);
    print_line("E : data block of " + quoted(name) + " holds " + std::to_string(payload) + " of " +
               std::to_string(t.len) + " bytes; the rest is filled with zeros.");
  } else if (t.len < payload) {
    // The header decides the file's length; say what the tape loses.
    print_line("E : data block of " + quoted(name) + " holds " + std::to_string(payload) + " bytes, its header says " +
               std::to_string(t.len) + "; the last " + std::to_string(payload - t.len) + " are left out.");
  }
  write_tos_header(data.data(), t);
  return static_cast<long>(t.len + hl);
}

// The key for a file of this ZX name: the name's own, or the first free one
// with a counter 000 to 999 as its extension, in place of the name's own (a
// counter after that in the text would be cut off with it); none, after the
// line, when the name is refused or all are taken.
std::optional<std::string> free_key(const std::string& name) {
  std::string key;
  if (!command::typed_key(name, key)) return std::nullopt;
  if (is_folder_key(key)) {
    print_line("E : cannot import a folder name " + quoted(name) + ".");
    return std::nullopt;
  }
  // One look at the catalogue for all 1001 tries.
  const std::set<std::string> taken = command::image.file_keys();
  if (!taken.contains(key)) return key;
  const std::string stem = key.substr(0, 9);  // parent byte and name
  for (int n = 0; n <= 999; ++n) {
    std::string numbered = stem + pad_left(std::to_string(n), 3, '0');
    if (!taken.contains(numbered)) return numbered;
  }
  print_line("E : cannot convert the zx name " + quoted(name) + ".");
  return std::nullopt;
}

// One data block of payload bytes in data, stored as a file.
void store_block(std::vector<unsigned char>& data, std::size_t payload, const zx_header& zx) {
  const long size = build_file(data, payload, tos_header_from(zx, payload), zx.name);
  const std::optional<std::string> key = free_key(zx.name);
  if (key && command::image.create_file(*key, data.data(), size) == 1)
    print_line("o : File " + quoted(zx.name) + " was imported");
}

// ---------------------------------------------------------------------------
// Export

// The ZX header of a file whose data begin with first: the TOS header of
// type 0 to 4 it begins with, where that header and its length make the
// file's size (as -list and -sread take one), else a CODE block of the
// whole file, so that no file loses bytes on tape. delta: the TOS header
// bytes the tape leaves out.
zx_header zx_header_of(const tos_file& f, const unsigned char* first, long& delta) {
  const tos_header t = read_tos_header(first);
  zx_header z;
  z.name = (f.name + std::string(10, ' ')).substr(0, 10);
  z.bass = 32768;
  delta = 0;
  if (t.type <= 4 && t.fills(f.size)) {
    z.type = t.type;
    z.len = t.len;
    z.start = t.start;
    if (t.type == 0) z.bass = t.bass;
    delta = static_cast<long>(t.header_bytes());
  } else {
    z.len = f.size & 0xFFFF;
    z.start = start_at_the_top(f.size);
  }
  return z;
}

// One tape block: length word, flag, the bytes, their checksum.
void append_block(std::vector<unsigned char>& out, unsigned char flag, const unsigned char* p, std::size_t n) {
  append_le16(out, static_cast<unsigned>(n + 2));
  out.push_back(flag);
  unsigned char sum = flag;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(p[i]);
    sum ^= p[i];
  }
  out.push_back(sum);
}

// The header block and the data block of one file (its bytes after the TOS
// header): the line to print, an "E : " line when the file is not written.
std::string append_file(std::vector<unsigned char>& out, const tos_file& t) {
  const std::string name = quoted(t.name);
  if (t.size <= 0) return "E : cannot export empty file " + name + ".";
  // No first unit: its bytes are somewhere the catalogue no longer says.
  const unsigned char* first = first_unit(t);
  if (!first) return "E : damaged file " + name + ".";
  long delta = 0;
  const zx_header z = zx_header_of(t, first, delta);
  if (t.size - delta > max_tape_payload) return "E : file " + name + " too long for a tape block.";
  std::string bytes;
  if (file_bytes(t, delta, bytes) >= 0 || static_cast<long>(bytes.size()) != t.size - delta)
    return "E : damaged file " + name + ".";

  std::vector<unsigned char> head;
  head.push_back(static_cast<unsigned char>(z.type));
  for (char c : z.name) head.push_back(static_cast<unsigned char>(c));
  append_le16(head, static_cast<unsigned>(z.len));
  append_le16(head, static_cast<unsigned>(z.start));
  append_le16(head, static_cast<unsigned>(z.bass));
  append_block(out, 0x00, head.data(), head.size());
  append_block(out, 0xFF, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return "o : File " + name + " exported.";
}

}  // namespace

int command_open::is_tap(std::string name) {
  std::string low = name;
  lowcase(low);
  if (low.size() < 3 || low.compare(low.size() - 3, 3, "tap") != 0) return 0;
  host_result<file_ptr> opened = open_host_file(name);
  if (!opened) return 0;
  file_ptr f = std::move(*opened);
  const long size = fsize(name);
  if (size < 0) return 0;
  // The walk reads the file in large pieces: a tape of empty blocks holds a
  // length word every two bytes.
  std::vector<unsigned char> buf(65536);
  long pos = 0, base = 0, have = 0;  // buf holds the bytes [base, base + have)
  while (pos < size) {
    if (pos + 2 > base + have) {
      if (std::fseek(f.get(), pos, SEEK_SET) != 0) return 0;
      base = pos;
      have = static_cast<long>(std::fread(buf.data(), 1, buf.size(), f.get()));
      if (have < 2) return 0;
    }
    pos += 2 + static_cast<long>(le16(&buf[static_cast<std::size_t>(pos - base)]));
  }
  return pos == size ? 1 : 0;
}

void command_open::open_tap(std::string name) {
  host_result<file_ptr> opened = open_host_file(name);
  if (!opened) return;
  file_ptr f = std::move(*opened);
  // The whole size: a tape of 16 MiB or more is no smaller than it is. An
  // unreadable one counts as 16 MiB less a byte, too long for a new disk,
  // and a disk in memory takes blocks until the file runs out.
  const long size = fsize(name);
  const long csize = size < 0 ? 0xFFFFFF : size;
  if (current_format.name.empty() && !new_disk_for_tape(csize)) return;
  // One refusal for the whole tape, before any block is read.
  if (!image.takes_new_records()) return;
  if (csize == 0) return;

  std::vector<unsigned char> data(tap_buffer_bytes, 0);
  std::optional<zx_header> pending;
  long pos = 0;
  while (pos < csize) {
    std::size_t bsize = 0;
    if (!read_block(f.get(), data, bsize)) {
      print_line("E : block too long. I'm impressed...");
      return;
    }
    pos += static_cast<long>(bsize) + 2;
    if (bsize == 0) {
      // No flag byte: nothing to store, a pending header stays pending.
      print_line("E : empty tape block.");
      continue;
    }
    if (!checksum_ok(data, bsize)) {
      print_line("E : Invalid checksum.");
      return;
    }
    if (data[0] == 0x00) {
      pending = read_zx_header(data, bsize);
      continue;
    }
    if (data[0] != 0xFF) {
      print_line("E : custom tape block.");
      return;
    }
    // The checksum rule leaves at least flag and checksum here; a block of
    // one byte is its own flag and checksum and holds nothing.
    const std::size_t payload = bsize >= 2 ? bsize - 2 : 0;
    const zx_header zx = pending.value_or(zx_header{});
    pending.reset();  // used up whatever happens to the block
    store_block(data, payload, zx);
  }
}

void command_saveas::save_tap(std::string name) {
  dir_import();
  std::vector<unsigned char> out;
  std::vector<std::string> lines;
  for (const tos_file& t : files) lines.push_back(append_file(out, t));

  const save_result r = save_host_file(name, out.data(), out.size());
  if (r.has_new_bytes())
    for (const std::string& l : lines) print_line(l);
  print_line(save_line(r, {name, "TAP file " + quoted(name) + " created.", "E : Cannot create file " + name}));
}
