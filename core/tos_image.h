#pragma once
// The whole floppy disk in memory: geometry, sector interleave, allocation
// units, catalogue records, and the file and folder operations on them.
#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

// The unit numbers one catalogue record (an extent) lists.
inline constexpr int extent_units = 16;

// Bit 7 of an extension byte is a mark, not part of the name: read-only on
// the first byte, hidden on the second.
inline constexpr unsigned char ext_mark = 0x80;
inline constexpr unsigned char ext_char_mask = 0x7F;

// One catalogue record exactly as stored on disk.
struct dirEntry {
  unsigned char parent;    // 0xE5 free, 0xFF volume header, 0x80+P folder, else file in folder
  unsigned char name[8];   // blank padded
  unsigned char ext[3];    // bit 7 of ext[0]: read-only, of ext[1]: hidden
  unsigned char part;      // extent number
  unsigned char tail;      // bytes used in the last sector, 0 = full
  unsigned char sizeHi;    // size in 128-byte records, big-endian
  unsigned char sizeLo;
  unsigned char blocks[extent_units];  // unit numbers; folder record: blocks[0] = its ID
};
static_assert(sizeof(dirEntry) == 32, "catalogue record must be 32 bytes");

// The parent byte of a free record (a freshly formatted disk holds nothing
// else) and of the volume header, record 0, which holds the disk name.
inline constexpr unsigned char free_mark = 0xE5;
inline constexpr unsigned char volume_mark = 0xFF;

// A record's byte count as it stores it: its size in 128-byte records and
// the bytes used of its last 256-byte sector (0 when all of it is used).
struct record_size {
  int records = 0;
  int tail = 0;
};
record_size encode_byte_count(long bytes);
// Never below zero: a tail that the records cannot reach back from counts
// as itself, at most what the records hold.
long decode_byte_count(const record_size& s);

// Bit 7 of a parent byte marks a folder record (0x80 + the ID of the folder
// that holds it); a file record's parent byte is its folder's ID, 0 to 15.
// A key names a folder by its first byte, the parent byte.
inline constexpr unsigned char folder_bit = 0x80;
inline constexpr unsigned char folder_id_mask = 0x7F;  // a folder record's parent ID
inline constexpr int max_folder_id = 15;
inline bool has_folder_bit(unsigned char parent) { return (parent & folder_bit) != 0; }
inline bool is_folder_key(const std::string& key) {
  return !key.empty() && has_folder_bit(static_cast<unsigned char>(key[0]));
}

// One catalogue record, decoded.
class tos_dir {
 public:
  int parent = 0;
  std::string name;
  std::string ext;
  int part = 0;
  int tail = 0;
  int size = 0;  // in 128-byte records
  int hidden = 0;
  int readonly = 0;
  std::array<unsigned char, extent_units> blocks{};

  tos_dir() = default;
  tos_dir(int parent, std::string name, std::string ext, int part, int tail, int size, int hidden,
          int readonly, const std::array<unsigned char, extent_units>& units);
  tos_dir(int parent, std::string name, std::string ext, int part, int tail, int size, int hidden,
          int readonly, unsigned char unit);
};

class tos_image {
 public:
  static constexpr int sector_bytes = 256;
  static constexpr int track_sectors = 16;
  static constexpr int track_bytes = 4096;
  static constexpr int side_bytes = 327680;
  static constexpr int buffer_bytes = 655360;
  static constexpr int entries = 128;

  unsigned char image[buffer_bytes];
  unsigned char* img;  // start of the current side's volume; follows side
  int au_size;         // 1024 or 4096; 0 until the first init
  int side;            // current side, 0 or 1
  dirEntry* dir;       // the current side's catalogue, same address as img
  const int trackSkew[16] = {0, 7, 14, 5, 12, 3, 10, 1, 8, 15, 6, 13, 4, 11, 2, 9};
  std::vector<int> free_au;

  tos_image();
  // The same without clearing the buffer, for storage known to be all zero:
  // a static instance then leaves its 160 pages untouched until a disk is
  // made or opened, instead of every run paying for them before main.
  struct already_zero_t {};
  static constexpr already_zero_t already_zero{};
  explicit tos_image(already_zero_t);
  tos_image(const tos_image&) = delete;
  tos_image& operator=(const tos_image&) = delete;

  // Addresses on the current side. Callers keep the numbers inside the side.
  unsigned char* tos_sector(int s);
  unsigned char* tos_sector(int t, int s);
  unsigned char* tos_isector(int s);
  unsigned char* tos_isector(int t, int k);
  unsigned char* tos_track(int t);
  unsigned char* tos_au(int u);
  // True when all au_size bytes of unit u lie inside the buffer. Unit
  // numbers come from the catalogue, so every reader of file data asks first.
  bool au_valid(int u) const;

  int get_au() const;
  void set_au(int a);
  void set_side(int s);
  void init();
  // Back to the state of construction: every byte 0, no catalogue, side 0,
  // unit size 0.
  void reset();
  tos_dir get_dir(int i);
  void set_dir(int i, const tos_dir& d);

  // Catalogue editing on the current side. Keys are 12-byte internal names.
  //
  // Whether the current side takes new records: not when a disk is in
  // memory and entry 0 of the side is no volume header (a blank disk
  // formatted by another tool), since the catalogue reader shows nothing of
  // such a side; false after the line that says so and how to mend it.
  // Every writer of new records asks first. With no disk in memory, true:
  // the writers give their own refusals there.
  bool takes_new_records();
  void find_free_au();
  unsigned long find_free_entry();
  unsigned long find_free_id();
  // Stores size bytes of data as a new file; reads at most size bytes, the
  // rest of the last unit is zero. 1 on success, 0 after an "E : " line.
  int create_file(std::string iname, const unsigned char* data, long size);
  // The file's records freed, then create_file: 1. When that refuses, 0 and
  // the old file exactly as it was.
  int replace_file(std::string iname, const unsigned char* data, long size);
  int file_exists(std::string iname);
  // Every key that file_exists finds on the current side, in one pass: for
  // callers that try many names.
  std::set<std::string> file_keys();
  int dir_exists(std::string iname);
  int dir_exists(int id);
  // Frees every extent of the file; the number of records freed.
  int erase_file(std::string name);
  // Frees the records of that key; the directory ID of the last folder
  // record among them, 0 when there is none.
  int erase_dir(std::string name);
  // A key with the extension DIR erases the folder and, when it has a
  // directory ID 1 to 15, everything in it, subfolders included: that ID,
  // 1 when the records matched held no such ID, 0 when nothing matched.
  // Any other key erases the file: the number of records freed.
  int erase(std::string name);
  int move(std::string from, std::string to);
  int mkdir(std::string iname);

 private:
  // Sets side and the two views of it, img and dir.
  void select_side(int s);
  dirEntry& record(int i);
  bool is_free(int i);
  // Record i's key as a file is matched by it.
  std::string file_key(int i);
  bool file_match(int i, const std::string& key);
  bool folder_name_match(int i, const std::string& key);
  // The steps of create_file. Its refusals, before anything is written; on
  // true free_au holds the units the file takes first.
  bool can_create(const std::string& iname, long size);
  long units_for(long size) const;
  // The first free entry as extent part of the file, sized for what remains
  // of it (at most 16 units), which goes down by that much.
  dirEntry& new_extent(const std::string& iname, int part, long& remaining);
  // The file's unit k: its bytes of data, zero past size; the unit number.
  unsigned char store_unit(long k, const unsigned char* data, long size);
  // Entry i is a folder record as catalogue editing takes one: in use, bit 7
  // in its parent byte, "DIR" with the read-only and hidden marks cleared.
  // The reader lists by "DIR" alone; editing follows a folder's ID or skips
  // its units only when both marks agree, so a damaged record leads nowhere.
  bool has_folder_bit_and_dir(int i);
};
