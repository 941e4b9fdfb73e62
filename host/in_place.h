#pragma once
// Writing a file over itself, for the files a rename would lose something
// of. The steps, in order:
// - lock: in-place writers of one file take turns; a lock another process
//   holds longer than a few seconds ends the write before anything changed
//   (locked), the wait bounded by a monotonic clock whatever signals the run
//   inherited;
// - old bytes: kept in memory with the file's holes, and as a flushed copy
//   ".NAME~xxxxxx.bak" beside the file, named only once it is whole and
//   given the file's owner and mode where the writer may. A copy that cannot
//   be made ends the write before anything changed, unless the folder takes
//   no new file at all or the file cannot be read: then it goes ahead
//   without one;
// - reserve: space for the whole new file, the old holes included, so that a
//   full disk is found before the first byte changes; where the file system
//   cannot reserve and there is no copy, the free space is checked instead;
// - write, cut to the new length, flush;
// - undo, after any failure once something changed: the old bytes, the old
//   holes and the old length come back and nothing is left past the end.
//   Without the old bytes (a file that cannot be read) that is done only
//   while none of them has changed yet, as after a failed reservation.
// The copy is removed once the new bytes are flushed, or once the undo is
// done; it stays when the undo failed, or when it cannot be removed, and the
// result names it.
#include <cstddef>

#include "host/path.h"
#include "host/save_result.h"

// Writes the n bytes over the open file FD, the entry T. With OWN, only when
// the file is that one, byte for byte (else taken). A failure for want of a
// descriptor (EMFILE, ENFILE) comes before anything changed.
save_result write_in_place(const host_target& t, int fd, const unsigned char* data, std::size_t n,
                           const own_file* own);
