#!/usr/bin/env python3
"""Find the things drawn on a background of one colour: a bar's icons, a box's buttons.

Usage: drawn_shapes.py SHOT.png BACKGROUND_HEX|-
Prints "LEFT TOP WIDTH HEIGHT" of each shape, left to right, in the pixels
of SHOT: a shape is a run of columns holding pixels that differ from the
background (RRGGBB, or with "-" the commonest colour of SHOT) by more than a
little, bounded above and below by the rows that do within that run. It
reads a screenshot of a strip with nothing else on it: the bar alone, the
row of a box's buttons.
"""
from collections import Counter
import sys

from screenshot_pixels import pixel_rows

DIFFERENT = 24  # the largest channel difference still taken for the background


def differs(pixel, background):
    return max(abs(a - b) for a, b in zip(pixel, background)) > DIFFERENT


def icons(rows, width, background):
    marked = [[differs(p, background) for p in row] for row in rows]
    columns = [any(row[x] for row in marked) for x in range(width)]
    found, x = [], 0
    while x < width:
        if not columns[x]:
            x += 1
            continue
        left = x
        while x < width and columns[x]:
            x += 1
        hit_rows = [y for y, row in enumerate(marked) if any(row[left:x])]
        found.append((left, hit_rows[0], x - left, hit_rows[-1] - hit_rows[0] + 1))
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    width, rows = pixel_rows(sys.argv[1])
    if sys.argv[2] == "-":
        background = Counter(p for row in rows for p in row).most_common(1)[0][0]
    else:
        hex_colour = sys.argv[2].lstrip("#")
        background = tuple(int(hex_colour[i:i + 2], 16) for i in (0, 2, 4))
    for icon in icons(rows, width, background):
        print(*icon)


if __name__ == "__main__":
    main()
