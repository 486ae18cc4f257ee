"""Checks that a demo snapshot is a PNG with a picture on it (not one flat
colour).  Usage: check_snapshot.py FILE.  Standard library only."""
import struct
import sys
import zlib


def main(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "not a PNG"
    pos, idat, width, height = 8, b"", 0, 0
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    if width < 1 or height < 1:
        return "no image size"
    stride = len(raw) // height
    # Filter bytes aside, a blank picture repeats one pixel value.
    rows = [raw[r * stride + 1:(r + 1) * stride] for r in range(height)]
    levels = set()
    for row in rows[::max(1, height // 64)]:
        levels.update(row)
    if len(levels) < 16:
        return "picture is nearly blank (%d byte values)" % len(levels)
    return None


if __name__ == "__main__":
    err = main(sys.argv[1])
    if err:
        print("%s: %s" % (sys.argv[1], err))
        sys.exit(1)
    print("%s: ok" % sys.argv[1])
