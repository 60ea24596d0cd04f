#!/usr/bin/env python3
"""Find a StatusNotifierItem's icon in a screenshot of Plasma's panel.

Usage: plasma_tray_icon.py ITEM PANEL_SHOT.png
Prints "X Y DIFFERENCE": the middle of the icon in the shot and how far the
shot's pixels there are from the item's own picture (0 to 255 a channel).

The panel draws each tray icon as a blob of pixels apart from its plain
background; each blob of an icon's size is compared with the item's largest
IconPixmap (read over D-Bus now), scaled to the blob and laid on the
background, and the closest one is printed. Exit status 1 when no blob of
an icon's size is found.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screenshot_pixels import pixel_rows  # noqa: E402
from sni_item import ITEM_INTERFACE, bus, prop, split_item  # noqa: E402

BACKGROUND_DISTANCE = 40     # summed over the channels, from the panel's own colour
ICON_SIZES_PX = range(16, 33)  # a blob this wide and this high may be an icon


def apart(pixel, background):
    return sum(abs(a - b) for a, b in zip(pixel, background)) > BACKGROUND_DISTANCE


def blobs(width, rows, background):
    """Bounding boxes (x0, y0, x1, y1) of runs of columns that differ from the background."""
    boxes, start = [], None
    for x in range(width + 1):
        column = x < width and any(apart(row[x], background) for row in rows)
        if column and start is None:
            start = x
        elif not column and start is not None:
            ys = [y for y, row in enumerate(rows) if any(apart(p, background) for p in row[start:x])]
            boxes.append((start, ys[0], x - 1, ys[-1]))
            start = None
    return boxes


def difference(rows, box, picture, background):
    """Mean difference a channel between the shot in BOX and the picture scaled to it."""
    width, height, data = picture
    x0, y0, x1, y1 = box
    bw, bh = x1 - x0 + 1, y1 - y0 + 1
    total = 0
    for y in range(bh):
        for x in range(bw):
            i = 4 * ((y * height // bh) * width + x * width // bw)
            alpha = data[i] / 255.0
            drawn = [alpha * data[i + 1 + c] + (1 - alpha) * background[c] for c in range(3)]
            total += sum(abs(d - s) for d, s in zip(drawn, rows[y0 + y][x0 + x]))
    return total / (3 * bw * bh)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    name, path = split_item(sys.argv[1])
    pixmaps = prop(bus(), name, path, ITEM_INTERFACE, "IconPixmap")
    width, height, data = max(pixmaps, key=lambda p: p[0] * p[1])
    picture = (width, height, bytes(data))
    shot_width, rows = pixel_rows(sys.argv[2])
    background = rows[len(rows) // 2][0]
    # The panel's edge: lines across the whole shot, above the icons.
    top = 0
    while top < len(rows) and apart(rows[top][0], background):
        top += 1
    rows = rows[top:]
    candidates = [box for box in blobs(shot_width, rows, background)
                  if box[2] - box[0] + 1 in ICON_SIZES_PX and box[3] - box[1] + 1 in ICON_SIZES_PX]
    if not candidates:
        sys.exit(1)
    best = min(candidates, key=lambda box: difference(rows, box, picture, background))
    print((best[0] + best[2]) // 2, top + (best[1] + best[3]) // 2,
          round(difference(rows, best, picture, background), 1))


if __name__ == "__main__":
    main()
