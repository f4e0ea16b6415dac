#!/usr/bin/env python3
"""Draws the program's icon and writes it as a Windows .ico file.

    python3 launcher/res/make_icon.py launcher/res/morvane.ico

The icon is a blue disc holding a white key-hole, at 16, 32, 48 and 256
pixels, each 32-bit with alpha: the small ones as bitmaps, the 256-pixel one
as PNG, as Windows since Vista reads it (Explorer's large views and high
resolutions); the output is the same on every run.
"""
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
BLUE = (0x1F, 0x5F, 0xA8)
WHITE = (0xFF, 0xFF, 0xFF)


def coverage(inside, x, y, samples=4):
    """The share of pixel (x, y) that `inside` covers, by supersampling."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def pixels(size):
    """Rows of (r, g, b, a), top row first, for an icon of `size` pixels."""
    c = size / 2
    r = size / 2 - 0.5

    def disc(x, y):
        return (x - c) ** 2 + (y - c) ** 2 <= r * r

    def keyhole(x, y):
        head = (x - c) ** 2 + (y - size * 0.40) ** 2 <= (size * 0.14) ** 2
        # A stem that widens downwards.
        t = (y - size * 0.40) / (size * 0.36)
        stem = 0 <= t <= 1 and abs(x - c) <= size * (0.06 + 0.06 * t)
        return head or stem

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            a = coverage(disc, x, y)
            k = coverage(keyhole, x, y)
            rgb = tuple(round(b * (1 - k) + w * k) for b, w in zip(BLUE, WHITE))
            row.append(rgb + (round(255 * a),))
        rows.append(row)
    return rows


def dib(size):
    """A BITMAPINFOHEADER image as an .ico entry holds it: XOR bitmap bottom-up
    in BGRA, then the 1-bit AND mask, each row padded to 4 bytes."""
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes(v for r, g, b, a in row for v in (b, g, r, a)) for row in reversed(rows))
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + xor + mask


def png(size):
    """The image as PNG: 8-bit RGBA, no filter, compressed as zlib does at its
    highest level."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in pixels(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = [png(size) if size >= 256 else dib(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
