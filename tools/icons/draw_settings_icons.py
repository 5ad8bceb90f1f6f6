#!/usr/bin/env python3
"""Draws the settings browser's favourite stars and waiting spinner as small PNGs (each also at
twice the size as "@2x"). Pure Python: run it from the repository's folder after changing a shape
or colour; the pictures are committed in ui/settings/icons."""

import math
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parents[2] / "ui" / "settings" / "icons"
SAMPLES = 4  # per axis, for smooth edges


def write_png(path, size, pixels):
    rows = b"".join(b"\0" + bytes(v for p in pixels[y * size:(y + 1) * size] for v in p) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
                     + chunk(b"IEND", b""))


def star(size):
    """The five points of a star filling the square, outer and inner corners alternating."""
    c = size / 2.0
    outer = size * 0.48
    inner = outer * 0.42
    return [(c + (outer if i % 2 == 0 else inner) * math.sin(i * math.pi / 5),
             c + 0.04 * size - (outer if i % 2 == 0 else inner) * math.cos(i * math.pi / 5)) for i in range(10)]


def inside(poly, x, y):
    hit = False
    j = len(poly) - 1
    for i, (xi, yi) in enumerate(poly):
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def distance_to_outline(poly, x, y):
    best = float("inf")
    for i in range(len(poly)):
        (ax, ay), (bx, by) = poly[i], poly[(i + 1) % len(poly)]
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(ax + t * dx - x, ay + t * dy - y))
    return best


def draw(size, colour_at):
    """colour_at(x, y) gives (r, g, b, a) or None; the samples of a pixel are averaged."""
    pixels = []
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c:
                        a = c[3] / 255.0
                        for k in range(3):
                            acc[k] += c[k] * a
                        acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            rgb = [int(round(acc[k] / acc[3])) if acc[3] else 0 for k in range(3)]
            pixels.append((*rgb, int(round(alpha * 255))))
    return pixels


def star_icon(size, fill, line):
    poly = star(size)
    width = max(1.0, size / 14.0)

    def colour(x, y):
        if distance_to_outline(poly, x, y) <= width / 2:
            return line
        if inside(poly, x, y):
            return fill
        return None

    return draw(size, colour)


def spinner_icon(size):
    c = size / 2.0
    outer, inner = size * 0.46, size * 0.26
    spokes = 12

    def colour(x, y):
        dx, dy = x - c, y - c
        r = math.hypot(dx, dy)
        if r < inner or r > outer:
            return None
        angle = (math.atan2(dx, -dy) + 2 * math.pi) % (2 * math.pi)
        spoke = angle / (2 * math.pi) * spokes
        if abs(spoke - round(spoke)) > 0.22:
            return None
        shade = (round(spoke) % spokes) / spokes
        return (255, 255, 255, int(60 + 195 * shade))

    return draw(size, colour)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    gold, gold_light = (245, 190, 40, 255), (255, 220, 110, 255)
    white, clear = (255, 255, 255, 230), (0, 0, 0, 90)
    icons = {
        "favorite": lambda s: star_icon(s, gold, (120, 80, 0, 255)),
        "favorite-hover": lambda s: star_icon(s, gold_light, (150, 100, 0, 255)),
        "notfavorite": lambda s: star_icon(s, clear, white),
        "notfavorite-hover": lambda s: star_icon(s, (255, 255, 255, 140), white),
        "spinning.png": spinner_icon,
    }
    for name, make in icons.items():
        base = 32 if name == "spinning.png" else 16
        stem, dot, ext = name.partition(".")
        write_png(OUT / name, base, make(base))
        write_png(OUT / (stem + "@2x" + dot + ext), 2 * base, make(2 * base))


if __name__ == "__main__":
    main()
