#!/usr/bin/env python3
"""Draws the settings browser's favourite stars, its waiting spinner and the presets panel's tool
button pictures as small PNGs (each also at twice the size as "@2x"). Pure Python: run it from the repository's folder after changing a shape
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


def segment_distance(x, y, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(ax + t * dx - x, ay + t * dy - y)


def strokes_icon(size, colour, strokes, width=0.14):
    """Round-capped lines given in fractions of the square, as the window's plus is drawn."""
    lines = [((x0 * size, y0 * size), (x1 * size, y1 * size)) for (x0, y0, x1, y1) in strokes]
    half = width * size / 2

    def at(x, y):
        return colour if any(segment_distance(x, y, a, b) <= half for a, b in lines) else None

    return draw(size, at)


def reset_icon(size, colour):
    """A circular arrow: an open ring with a head at its upper end, turning back to the start."""
    c = size / 2.0
    radius, half = size * 0.3, size * 0.07
    gap = math.radians(50)  # the opening, centred on the top right
    head = [(c + radius * math.sin(gap / 2) - size * 0.2, c - radius - size * 0.02),
            (c + radius * math.sin(gap / 2) + size * 0.06, c - radius - size * 0.2),
            (c + radius * math.sin(gap / 2) + size * 0.06, c - radius + size * 0.18)]

    def at(x, y):
        dx, dy = x - c, y - c
        angle = (math.atan2(dx, -dy) + 2 * math.pi) % (2 * math.pi)
        if abs(math.hypot(dx, dy) - radius) <= half and angle > gap:
            return colour
        if inside(head, x, y):
            return colour
        return None

    return draw(size, at)


def columns_icon(size, colour, count):
    """Upright bars side by side, one per column of thumbnails."""
    left, right, top, bottom = 0.16 * size, 0.84 * size, 0.2 * size, 0.8 * size
    gap = 0.1 * size
    bar = (right - left - (count - 1) * gap) / count

    def at(x, y):
        if not (top <= y <= bottom and left <= x <= right):
            return None
        offset = (x - left) % (bar + gap)
        return colour if offset <= bar else None

    return draw(size, at)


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
    # The presets panel's tool buttons, in the window's grey and white (its plus is the window's).
    for state, colour in (("normal", (200, 200, 200, 255)), ("active", (255, 255, 255, 255))):
        icons["minus_" + state] = lambda s, c=colour: strokes_icon(s, c, [(0.2, 0.5, 0.8, 0.5)])
        icons["filterreset_" + state] = lambda s, c=colour: reset_icon(s, c)
        icons["three_columns_" + state] = lambda s, c=colour: columns_icon(s, c, 3)
        icons["two_columns_" + state] = lambda s, c=colour: columns_icon(s, c, 2)
    # Two chevrons closing on a line: every group folds up.
    collapse = [(0.25, 0.12, 0.5, 0.32), (0.5, 0.32, 0.75, 0.12), (0.2, 0.5, 0.8, 0.5),
                (0.25, 0.88, 0.5, 0.68), (0.5, 0.68, 0.75, 0.88)]
    icons["collapse-all-normal"] = lambda s: strokes_icon(s, (200, 200, 200, 255), collapse, 0.11)
    icons["collapse-all-active"] = lambda s: strokes_icon(s, (255, 255, 255, 255), collapse, 0.11)
    for name, make in icons.items():
        base = 32 if name == "spinning.png" else 16 if "favorite" in name else 18
        stem, dot, ext = name.partition(".")
        write_png(OUT / name, base, make(base))
        write_png(OUT / (stem + "@2x" + dot + ext), 2 * base, make(2 * base))


if __name__ == "__main__":
    main()
