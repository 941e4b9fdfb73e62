// ZX Spectrum TAP tape files: recognition, import of data blocks as TOS files
// with a TOS header built from the ZX header, and export of the current side.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "containers/command_new.h"
#include "containers/command_open.h"
#include "containers/command_saveas.h"
#include "core/host_file.h"
#include "core/le16.h"

namespace {

constexpr std::size_t tap_buffer_bytes = 1048576;
// A data block's length word counts flag and checksum besides the payload.
constexpr long max_tape_payload = 65533;

void append_le16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

bool is_folder_key(const std::string& key) { return (static_cast<unsigned char>(key[0]) & 0x80) != 0; }

std::string three_digits(int n) {
  std::string s = std::to_string(n);
  return std::string(3 - s.size(), '0') + s;
}

}  // namespace

int command_open::is_tap(std::string name) {
  std::string low = name;
  lowcase(low);
  if (low.size() < 3 || low.compare(low.size() - 3, 3, "tap") != 0) return 0;
  file_ptr f = open_host_file(name);
  if (!f) return 0;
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
  file_ptr f = open_host_file(name);
  if (!f) return;
  // An unreadable size (-1) keeps all 24 bits set, as the low bits of any size do.
  const long csize = static_cast<long>(static_cast<std::uint32_t>(fsize(name)) & 0xFFFFFFu);

  if (current_format.name.empty()) {
    const img_format* row = nullptr;
    for (const img_format& fmt : format_list)
      if (static_cast<long>(fmt.tracks) * 4096 > csize) {
        row = &fmt;
        break;
      }
    if (!row) {
      print_line("TAP too long. No valid IMG format.");
      return;
    }
    command_new fresh;
    fresh.exec(std::list<std::string>{row->name});
  }
  if (csize == 0) return;

  std::vector<unsigned char> data(tap_buffer_bytes, 0);
  // The pending header; a field that a short header block does not hold is
  // -1 and taken from the data block that follows.
  int type = -1;
  std::string bname;
  long len = -1, start = -1, bass = -1;
  long pos = 0;

  while (pos < csize) {
    unsigned char w[2];
    if (std::fread(w, 1, 2, f.get()) != 2) {
      print_line("E : block too long. I'm impressed...");
      return;
    }
    const std::size_t bsize = le16(w);
    // A block cut by the end of the file cannot be taken whole either.
    if (std::fread(data.data(), 1, bsize, f.get()) != bsize) {
      print_line("E : block too long. I'm impressed...");
      return;
    }
    pos += static_cast<long>(bsize) + 2;
    if (bsize == 0) {
      // No flag byte: nothing to store, a pending header stays pending.
      print_line("E : empty tape block.");
      continue;
    }
    unsigned char sum = 0;
    for (std::size_t i = 0; i < bsize; ++i) sum ^= data[i];
    if (sum != 0) {
      print_line("E : Invalid checksum.");
      return;
    }

    if (data[0] == 0x00) {
      // The payload lies between the flag and the checksum. A short header
      // still replaces the pending one, with the fields it holds.
      const std::size_t held = bsize >= 2 ? bsize - 2 : 0;
      if (bsize < 19) print_line("E : header block too short.");
      auto word = [&](std::size_t at) -> long { return held < at + 1 ? -1 : static_cast<long>(le16(&data[at])); };
      type = held >= 1 ? data[1] : 3;
      const std::size_t name_bytes = std::min<std::size_t>(held >= 1 ? held - 1 : 0, 10);
      bname = name_bytes == 0 ? std::string("DATA0000")
                              : std::string(reinterpret_cast<const char*>(&data[2]), name_bytes) +
                                    std::string(10 - name_bytes, ' ');
      len = word(12);
      start = word(14);
      bass = word(16);
      continue;
    }
    if (data[0] != 0xFF) {
      print_line("E : custom tape block.");
      return;
    }

    // Data block: the checksum rule leaves at least flag and checksum here.
    // A block of one byte is its own flag and checksum and holds nothing.
    const std::size_t payload = bsize >= 2 ? bsize - 2 : 0;
    if (type < 0) {
      bname = "DATA0000";
      len = start = bass = -1;
      type = 3;
    }
    const int this_type = type;
    type = -1;  // the pending header is used up whatever happens below
    const unsigned this_len = len >= 0 ? static_cast<unsigned>(len) : static_cast<unsigned>(payload);
    const unsigned this_start = start >= 0 ? static_cast<unsigned>(start) : (65536 - this_len) % 65536;
    const unsigned this_bass = bass >= 0 ? static_cast<unsigned>(bass) : this_len;
    const std::size_t hl = this_type == 0 ? 7 : 5;
    std::memmove(&data[hl], &data[1], payload);
    if (this_len > payload) {
      // Keep what the tape holds; the missing bytes read as zero.
      std::memset(&data[hl + payload], 0, this_len - payload);
      print_line("E : data block of \xC2\xAB" + bname + "\xC2\xBB holds " + std::to_string(payload) + " of " +
                 std::to_string(this_len) + " bytes; the rest is filled with zeros.");
    }
    unsigned char* h = data.data();
    h[0] = static_cast<unsigned char>(this_type);
    if (this_type == 0) {
      put_le16(h + 1, this_start);
      put_le16(h + 3, this_len);
      put_le16(h + 5, this_bass);
    } else {
      put_le16(h + 1, this_len);
      put_le16(h + 3, this_start);
    }
    const long file_size = static_cast<long>(this_len + hl);

    std::optional<std::string> key = os_to_internal(bname);
    if (!key) {
      print_line(msg_bad_folder_prefix(bname));
      continue;
    }
    if (is_folder_key(*key)) {
      print_line("E : cannot import a folder name \xC2\xAB" + bname + "\xC2\xBB.");
      continue;
    }
    std::string iname = *key;
    if (image.file_exists(iname)) {
      bool found = false;
      for (int n = 0; n <= 999 && !found; ++n) {
        std::optional<std::string> k = os_to_internal(bname + "." + three_digits(n));
        if (k && !is_folder_key(*k) && !image.file_exists(*k)) {
          iname = *k;
          found = true;
        }
      }
      if (!found) {
        print_line("E : cannot convert the zx name \xC2\xAB" + bname + "\xC2\xBB.");
        continue;
      }
    }
    if (image.create_file(iname, data.data(), file_size) == 1)
      print_line("o : File \xC2\xAB" + bname + "\xC2\xBB was imported");
  }
}

void command_saveas::save_tap(std::string name) {
  dir_import();
  std::vector<unsigned char> out;
  std::vector<std::string> lines;
  const long au = image.get_au();

  for (const tos_file& t : files) {
    const std::string quoted = "\xC2\xAB" + t.name + "\xC2\xBB";
    if (t.size <= 0) {
      lines.push_back("E : cannot export empty file " + quoted + ".");
      continue;
    }
    if (t.au.empty()) {
      // Its bytes are somewhere the catalogue no longer says.
      lines.push_back("E : damaged file " + quoted + ".");
      continue;
    }
    if (!image.au_valid(t.au[0])) {
      lines.push_back("E : damaged file " + quoted + ".");
      continue;
    }
    const unsigned char* first = image.tos_au(t.au[0]);
    const long size = t.size;
    unsigned type = 3, hlen = 0, hstart = 0, hbas = 32768;
    long delta = 0;
    if (first[0] == 0 && size >= 7) {
      type = 0, hlen = le16(first + 3), hstart = le16(first + 1), hbas = le16(first + 5);
      delta = 7;
    } else if (first[0] >= 1 && first[0] <= 4 && size >= 5) {
      type = first[0], hlen = le16(first + 1), hstart = le16(first + 3);
      delta = 5;
    } else {
      // No header, or a file too short for the header its first byte announces.
      hlen = static_cast<unsigned>(size) & 0xFFFF;
      hstart = static_cast<unsigned>(65536 - (size % 65536)) % 65536;
    }
    if (size - delta > max_tape_payload) {
      lines.push_back("E : file " + quoted + " too long for a tape block.");
      continue;
    }
    const std::size_t units_needed = static_cast<std::size_t>((size + au - 1) / au);
    bool sound = t.au.size() >= units_needed;
    for (std::size_t i = 0; sound && i < units_needed; ++i) sound = image.au_valid(t.au[i]);
    if (!sound) {
      lines.push_back("E : damaged file " + quoted + ".");
      continue;
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < units_needed; ++i) {
      const long n = std::min<long>(au, size - static_cast<long>(bytes.size()));
      const unsigned char* p = image.tos_au(t.au[i]);
      bytes.insert(bytes.end(), p, p + n);
    }

    std::string tname = t.name + std::string(12, ' ');
    tname.resize(12);
    const std::size_t head = out.size();
    append_le16(out, 19);
    out.push_back(0x00);
    out.push_back(static_cast<unsigned char>(type));
    out.insert(out.end(), tname.begin(), tname.begin() + 10);
    append_le16(out, hlen);
    append_le16(out, hstart);
    append_le16(out, hbas);
    unsigned char sum = 0;
    for (std::size_t i = head + 2; i < out.size(); ++i) sum ^= out[i];
    out.push_back(sum);

    append_le16(out, static_cast<unsigned>(size - delta + 2));
    out.push_back(0xFF);
    sum = 0xFF;
    for (long i = delta; i < size; ++i) {
      out.push_back(bytes[static_cast<std::size_t>(i)]);
      sum ^= bytes[static_cast<std::size_t>(i)];
    }
    out.push_back(sum);
    lines.push_back("o : File " + quoted + " exported.");
  }

  const save_result r = save_host_file(name, out.data(), out.size());
  switch (r.status) {
    case save_status::cannot_create:
      print_line("E : Cannot create file " + name);
      return;
    case save_status::write_failed:
      print_line("E : cannot write file " + name + r.reason());
      return;
    case save_status::ok:
      break;
  }
  for (const std::string& l : lines) print_line(l);
  print_line("TAP file \xC2\xAB" + name + "\xC2\xBB created.");
}
