#!/usr/bin/env python3
"""Writes converter/res/mark.gif: the stamp picture, a 96 x 48 badge with a
transparent background (palette index 0)."""
import math
import os
import struct
import sys

W, H = 96, 48
palette = [(255, 255, 255), (20, 50, 130), (90, 140, 220), (255, 255, 255)]


def pixel(x, y):
    cx, cy = (W - 1) / 2, (H - 1) / 2
    d = ((x - cx) / (W / 2 - 1)) ** 2 + ((y - cy) / (H / 2 - 1)) ** 2
    if d > 1.0:
        return 0  # transparent
    if d > 0.78:
        return 1  # border
    # a white check mark left of the centre
    if abs(y - (28 + 0.9 * (x - 30))) < 2.6 and 20 <= x <= 30:
        return 3
    if abs(y - (28 - 0.9 * (x - 30))) < 2.6 and 30 <= x <= 42:
        return 3
    return 2


def lzw(indices, mincode=2):
    # Literal codes only, with a clear code after every second one so the code
    # width never grows past mincode + 1 bits: simple and valid.
    clear, eoi = 1 << mincode, (1 << mincode) + 1
    width = mincode + 1
    codes = []
    for i, v in enumerate(indices):
        if i % 2 == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(eoi)
    out, acc, nbits = bytearray(), 0, 0
    for c in codes:
        acc |= c << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 0xFF)
    blocks = bytearray([mincode])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\x00")


def main(path):
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", W, H, 0x80 | 0x01, 0, 0)  # global table of 4 colours
    for r, g, b in palette:
        data += bytes([r, g, b])
    data += b"\x21\xF9\x04\x01\x00\x00\x00\x00"  # graphic control: transparent index 0
    data += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, 0)
    data += lzw([pixel(x, y) for y in range(H) for x in range(W)])
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "converter", "res", "mark.gif"))
