#!/usr/bin/env python3
"""Writes core/tos2a.bin: the 16384-byte system area that new disks receive.

It is a placeholder written for this tool, not a bootable system: every
256-byte sector carries a short label and is filled with printable text, so
no byte is 0x00 or 0xE5 and a blank or freshly formatted first track is never
taken for it.
"""
import pathlib

SECTOR = 256
out = bytearray()
for track in range(4):
    for sector in range(16):
        label = f"KELPIX placeholder system area, track {track} sector {sector:02d}. Not a bootable system. "
        body = (label + "." * SECTOR)[:SECTOR]
        out += body.encode("ascii")
assert len(out) == 16384
assert all(b not in (0x00, 0xE5) for b in out)
pathlib.Path(__file__).resolve().parent.parent.joinpath("core", "tos2a.bin").write_bytes(out)
