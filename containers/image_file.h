#pragma once
// What the readers and writers of the image forms share: clearing the disk
// for a format, reading a file's head, filling the disk from a file's
// tracks, the disk's tracks in file order, and reporting how a save went.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "core/img_format.h"
#include "core/tos_image.h"
#include "host/save_result.h"

// Starts another disk of the run: makes row the current format and clears
// the disk for it: every byte 0xE5, side 0 current, the row's unit size.
void start_disk(const img_format& row);

// Reads exactly n bytes at offset; false on a short file or a read error.
bool read_at(std::FILE* f, long offset, void* buf, std::size_t n);

// Fills the system area and the disk, by current_format, from the tracks of
// a file that begins at pos: the sides alternate track by track, gap bytes
// (a DSK track information block) stand before every track, and volume
// sectors are interleaved unless linear. What the file lacks at its end
// keeps the fill of a formatted disk.
void fill_from_tracks(const std::vector<unsigned char>& data, std::size_t pos, std::size_t gap, bool linear);

// The tracks of the disk in memory in file order, as the writers of every
// image form take them: the system area when the format has one, then the
// volume of the current side, interleaved or linear. False after the line
// of its refusal for a double-sided disk, which no writer writes yet, and
// when the volume would run past the end of the buffer.
bool image_tracks(const std::string& name, bool interleave, std::vector<unsigned char>& out);

// Prints the line of an image save: "o : current image saved as " + name,
// cannot_create + name when the file could not be created, or the line of
// what went wrong. True when the file holds the disk now.
bool report_image_save(const std::string& name, const save_result& r,
                       const std::string& cannot_create = "E : Cannot create file ");
