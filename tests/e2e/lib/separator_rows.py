#!/usr/bin/env python3
"""Find the horizontal separator lines in a screenshot of a menu.

Usage: separator_rows.py IMAGE
Prints the y of each separator (one per line; neighbouring rows of one
line count once). A separator row is one where nearly all of the middle of
the row has one colour that is not the menu's background: text never fills
a row like that. The menu's own frame (the outer rows) is left out.
"""
import collections
import sys

from screenshot_pixels import pixel_rows

DIFFERENT = 24          # summed RGB difference that is not background
FILLED_SHARE = 0.9      # share of the row's middle in the line's colour
FRAME_ROWS = 3          # rows at the top and bottom that belong to the frame
MIDDLE = (0.15, 0.85)   # the part of each row that is looked at


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    width, rows = pixel_rows(sys.argv[1])
    background = collections.Counter(p for row in rows for p in row).most_common(1)[0][0]
    first, last = int(width * MIDDLE[0]), int(width * MIDDLE[1])
    previous = None
    for y, row in enumerate(rows):
        if y < FRAME_ROWS or y >= len(rows) - FRAME_ROWS:
            continue
        middle = row[first:last]
        colour, count = collections.Counter(middle).most_common(1)[0]
        is_line = (sum(abs(a - b) for a, b in zip(colour, background)) > DIFFERENT
                   and count >= FILLED_SHARE * len(middle))
        if is_line and previous != y - 1:
            print(y)
        if is_line:
            previous = y
    return 0


if __name__ == "__main__":
    sys.exit(main())
