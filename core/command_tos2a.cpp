// The built-in system area that new disks of formats with a system area
// receive. Its bytes come from core/tos2a.bin (written by tools/make_tos2a.py):
// a placeholder of this tool, not a bootable system.
#include "core/command.h"

const unsigned char command::tos2a[16384] = {
#include "tos2a.inc"
};
