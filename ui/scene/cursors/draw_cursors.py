#!/usr/bin/env python3
"""Draws the zoom tool's 16 x 16 magnifying-glass cursors (hot spot (6, 5), the lens centre) as
PNG files, with nothing but the standard library. Run it here to redraw them."""
import struct
import zlib


def png(path, pixels):
    rows = b"".join(b"\0" + bytes(v for px in row for v in px) for row in pixels)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def glass(plus):
    clear, black, white = (0, 0, 0, 0), (0, 0, 0, 255), (255, 255, 255, 255)
    px = [[clear] * 16 for _ in range(16)]
    cx, cy = 6, 5
    for y in range(16):
        for x in range(16):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if d <= 3.6:
                px[y][x] = white
            elif d <= 5.0:
                px[y][x] = black
    for i in range(5):  # the handle, two pixels thick, down to the right
        for dx, dy in ((0, 0), (1, 0), (0, 1)):
            x, y = 9 + i + dx, 9 + i + dy
            if x < 16 and y < 16:
                px[y][x] = black
    for i in range(-2, 3):
        px[cy][cx + i] = black
        if plus:
            px[cy + i][cx] = black
    return px


png("magnifying_glass_zoom_in_16_cursor.png", glass(True))
png("magnifying_glass_zoom_out_16_cursor.png", glass(False))
