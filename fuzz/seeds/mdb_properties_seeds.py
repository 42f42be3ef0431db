#!/usr/bin/env python3
"""Writes the property-data target's seeds: every property blob (KKD or MR2 and its chunks)
found in a real Access file (the repository's tests/data/nwind.mdb), plus a few made here.

    fuzz/seeds/mdb_properties_seeds.py tests/data/nwind.mdb fuzz/corpus/mdb_properties"""
import pathlib
import struct
import sys

nwind, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
out.mkdir(parents=True, exist_ok=True)
data = nwind.read_bytes()


def blob_at(i):
    """The blob starting at i: its signature, then chunks while their lengths fit."""
    pos = i + 4
    page_end = (i // 2048 + 1) * 2048
    while pos + 6 <= page_end:
        length = struct.unpack_from("<I", data, pos)[0]
        if length < 6 or pos + length > page_end:
            break
        pos += length
    return data[i:pos]


blobs = []
for sig in (b"KKD\0", b"MR2\0"):
    start = 0
    while (i := data.find(sig, start)) >= 0:
        start = i + 1
        b = blob_at(i)
        if len(b) > 4 and b not in blobs:
            blobs.append(b)
# The smallest of each kind of first chunk list is enough to start from.
for count, b in enumerate(sorted(blobs, key=len)[:24]):
    (out / f"nwind-{count:02d}").write_bytes(b)


def chunk(kind, body):
    return struct.pack("<IH", len(body) + 6, kind) + body


def name(s):
    u = s.encode("utf-16-le")
    return struct.pack("<H", len(u)) + u


names = chunk(0x80, name("Format") + name("Required") + name("DefaultValue"))
def record(kind, index, value):
    return struct.pack("<HBBHH", 8 + len(value), 0, kind, index, len(value)) + value
block = chunk(0x00, struct.pack("<IH", 0, 0) + record(10, 0, "yyyy".encode("utf-16-le")) +
              record(1, 1, b"\x01") + record(4, 2, b"\x05\0\0\0") + record(7, 2, b"\0" * 8))
(out / "made-kkd").write_bytes(b"KKD\0" + names + block)
named = chunk(0x01, struct.pack("<IH", 0, 4) + "Id".encode("utf-16-le") + record(3, 0, b"\x07\0"))
(out / "made-mr2").write_bytes(b"MR2\0" + names + named)
