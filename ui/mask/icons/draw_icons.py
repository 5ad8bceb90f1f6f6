#!/usr/bin/env python3
"""Draws the mask tool's two 16 x 16 icons (a brush with a plus, a brush with a minus) into this
folder with the controls' PNG writer (run by hand after a change; the PNG files are kept in the
tree)."""

import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    "control_icons", os.path.join(HERE, "..", "..", "controls", "icons", "draw_icons.py"))
control_icons = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(control_icons)

SIZE = control_icons.SIZE
OUTLINE = (40, 40, 40, 255)
HANDLE = (150, 100, 60, 255)
FERRULE = (170, 170, 175, 255)
TIP = (200, 40, 40, 255)
SIGN = (20, 20, 20, 255)


def brush():
    """A round brush from the handle at the top right to a red tip at the bottom left."""
    px = control_icons.blank()
    for i in range(2, 13):
        x, y = i + 1, 14 - i
        colour = TIP if i < 5 else FERRULE if i < 7 else HANDLE
        for dx, dy in ((0, 0), (1, 0), (0, -1)):
            if 0 <= x + dx < SIZE and 0 <= y + dy < SIZE:
                px[y + dy][x + dx] = colour
        for dx, dy in ((-1, 0), (0, 1), (2, 0), (0, -2)):
            if 0 <= x + dx < SIZE and 0 <= y + dy < SIZE and px[y + dy][x + dx][3] == 0:
                px[y + dy][x + dx] = OUTLINE
    return px


def with_sign(plus):
    """The brush with a plus (adds to the mask) or a minus (erases) in the top left corner."""
    px = brush()
    for x in range(0, 7):
        for y in (2, 3):
            px[y][x] = SIGN
    if plus:
        for y in range(0, 6):
            for x in (2, 3):
                px[y][x] = SIGN
    return px


if __name__ == "__main__":
    control_icons.write_png(os.path.join(HERE, "add_to_mask.png"), with_sign(True))
    control_icons.write_png(os.path.join(HERE, "erase_from_mask.png"), with_sign(False))
