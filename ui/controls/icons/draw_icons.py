#!/usr/bin/env python3
"""Draws the controls' 16 x 16 icons (colour control, preset management) into this folder (run by hand after a change;
the PNG files are kept in the tree)."""

import os
import struct
import zlib

SIZE = 16
CLEAR = (0, 0, 0, 0)


def write_png(path, pixels):
    rows = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
                + chunk(b"IEND", b""))


def blank():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def menu_icon():
    """Four colour squares in a dark frame, with a small arrow that says "menu"."""
    px = blank()
    frame = (60, 60, 60, 255)
    quads = [(220, 40, 40, 255), (240, 200, 40, 255), (50, 170, 70, 255), (50, 90, 220, 255)]
    for y in range(2, 14):
        for x in range(0, 12):
            if x in (0, 11) or y in (2, 13):
                px[y][x] = frame
            else:
                px[y][x] = quads[(0 if x < 6 else 1) + (0 if y < 8 else 2)]
    for i, y in enumerate(range(7, 10)):
        for x in range(12 + i, 17 - i):
            if x < SIZE:
                px[y][x] = frame
    return px


def eyedropper_icon():
    """A pipette from its tip at the bottom left (the cursor's hot spot) to the bulb at the top
    right, outlined so that it shows on dark and light backgrounds."""
    px = blank()
    dark = (40, 40, 40, 255)
    glass = (200, 215, 230, 255)
    light = (255, 255, 255, 255)
    for x in range(1, 11):
        y = 15 - x
        for dx, dy, colour in ((0, 0, glass), (1, 0, dark), (0, -1, dark), (-1, 0, light), (0, 1, light)):
            xx, yy = x + dx, y + dy
            if 0 <= xx < SIZE and 0 <= yy < SIZE and px[yy][xx] in (CLEAR, light):
                px[yy][xx] = colour
    for y in range(SIZE):
        for x in range(SIZE):
            if (x - 12) ** 2 + (y - 3) ** 2 <= 9:
                px[y][x] = dark
    px[15][0] = dark
    return px


def manage_preset_icon(ink):
    """Three lines of a list with a small arrow under them: the menu of a preset group."""
    px = blank()
    for y in (3, 6, 9):
        for x in range(2, 14):
            px[y][x] = ink
    for i, y in enumerate(range(11, 15)):
        for x in range(5 + i, 11 - i):
            px[y][x] = ink
    return px


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "color_picker_menu_16_normal.png"), menu_icon())
    write_png(os.path.join(here, "eyedropper_16_normal.png"), eyedropper_icon())
    write_png(os.path.join(here, "manage_preset.png"), manage_preset_icon((70, 70, 70, 255)))
    write_png(os.path.join(here, "manage_preset_mac.png"), manage_preset_icon((110, 110, 110, 255)))
