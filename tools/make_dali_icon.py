#!/usr/bin/env python3
"""Writes res/icons/dali-level-colour.png, the 16 x 16 image of the DALI pages'
buttons that open a level and colour dialog: a light bulb outline over a
small colour bar.

Run from the repository root: python3 tools/make_dali_icon.py
"""
import os
import struct
import zlib

SIZE = 16
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "icons", "dali-level-colour.png")


def image():
    px = [[(0, 0, 0, 0) for _ in range(SIZE)] for _ in range(SIZE)]
    # Bulb: a filled warm-white disc with a dark outline, centre (8, 6), radius 5.
    for y in range(SIZE):
        for x in range(SIZE):
            d2 = (x - 7.5) ** 2 + (y - 6.0) ** 2
            if d2 <= 4.2 ** 2:
                px[y][x] = (255, 226, 120, 255)
            elif d2 <= 5.2 ** 2:
                px[y][x] = (120, 90, 20, 255)
    # Socket below the bulb.
    for y in (11, 12):
        for x in range(6, 10):
            px[y][x] = (110, 110, 110, 255)
    # Colour bar: red, green, blue, white.
    colours = [(230, 40, 40), (40, 180, 40), (40, 80, 230), (250, 250, 250)]
    for i, c in enumerate(colours):
        for x in range(2 + 3 * i, 5 + 3 * i):
            for y in (14, 15):
                px[y][x] = c + (255,)
    return px


def png(px):
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    with open(OUT, "wb") as f:
        f.write(png(image()))
    print("wrote", os.path.normpath(OUT))
