#pragma once
// "-dskscan": prints the structure of any DSK or EDSK file, block by block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

#include "containers/dsk_format.h"
#include "core/command.h"
#include "host/file.h"

class command_dskscan : public command {
 public:
  int min_params() override;
  int max_params() override;
  void exec(std::list<std::string> params) override;
  void help() override;
  ~command_dskscan() override;

  void exec(const std::string& name);

  const std::string h_DSK{dsk_id, 34};
  const std::string h_EDSK{edsk_id, 34};
  const std::string h_TRACK{track_id, 12};

  // Read buffer. It is never cleared between runs of the same object: a short
  // header read leaves the bytes of an earlier run in place.
  unsigned char buf[16384] = {};
  // Views into buf: the disk information block and the current track block.
  static constexpr std::size_t dh = 0;
  static constexpr std::size_t th = sizeof(d_header);
  static constexpr std::size_t track_room = sizeof(buf) - th;  // 16128
  // The EDSK size table has one entry per block for this many blocks.
  static constexpr int size_table_entries = sizeof(d_header::size_table);

  // Size of a sector with size code n: 2^(n+7), exact for every code.
  // Codes 0..55 give a 64-bit value; larger ones only a power of two.
  static std::string size_text(unsigned n, std::size_t width);

 private:
  // What the walk does with block i.
  enum class block { stored, not_stored, stop };

  // The lines of the disk information block: 0 DSK, 1 EDSK, -1 neither.
  int show_disk_info();
  // EDSK: the data size of block i from the size table, or why it has none.
  block edsk_block_size(int i, int blocks, bool ended, std::int64_t& size) const;
  // One track block: its lines, then its data consumed; false when the walk
  // stops there (the file ended, or no track signature).
  bool show_track(file_ptr& f, int i, int blocks, std::int64_t size, bool& ended);
  // The sector lines of the track block in buf; the sum of their sizes.
  std::uint64_t show_sectors(unsigned count) const;

  const unsigned char* dfield(std::size_t off) const { return buf + dh + off; }
  const unsigned char* tfield(std::size_t off) const { return buf + th + off; }
  // Reads up to n bytes over the track area, in parts that fit; returns
  // the number of bytes consumed.
  std::int64_t consume(std::FILE* f, std::int64_t n);
};
