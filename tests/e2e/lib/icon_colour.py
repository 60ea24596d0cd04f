#!/usr/bin/env python3
"""Tell which of the player's three tray images a screenshot of the icon shows.

Usage: icon_colour.py SHOT.png
Prints one word, grey, yellow or red, then the figures it was decided on.
The stopped image is grey; the playing image is mostly yellow; the
reconnecting image is mostly red. The tray host's own background is grey
too, so only clearly coloured pixels count.
"""
import colorsys
import sys

from screenshot_pixels import pixel_list

SATURATED = 0.35        # a pixel counts as coloured from this saturation on
BRIGHT_ENOUGH = 0.30    # and this brightness
COLOURED_SHARE = 0.05   # below this share of coloured pixels the icon is grey
YELLOW_HUE = (25.0, 75.0)
RED_HUE_BELOW = 18.0    # red sits near 0 degrees from both sides
RED_HUE_ABOVE = 340.0


def classify(rgb_pixels):
    coloured = yellow = red = 0
    for r, g, b in rgb_pixels:
        hue, saturation, value = colorsys.rgb_to_hsv(r / 255.0, g / 255.0, b / 255.0)
        if saturation < SATURATED or value < BRIGHT_ENOUGH:
            continue
        coloured += 1
        degrees = hue * 360.0
        if YELLOW_HUE[0] <= degrees <= YELLOW_HUE[1]:
            yellow += 1
        elif degrees <= RED_HUE_BELOW or degrees >= RED_HUE_ABOVE:
            red += 1
    total = max(1, len(rgb_pixels))
    if coloured < COLOURED_SHARE * total:
        word = "grey"
    elif yellow > 2 * red and yellow > coloured / 2:
        word = "yellow"
    elif red > 2 * yellow and red > coloured / 2:
        word = "red"
    else:
        word = "unknown"
    return word, coloured, yellow, red, total


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    word, coloured, yellow, red, total = classify(pixel_list(sys.argv[1]))
    print(f"{word} coloured={coloured} yellow={yellow} red={red} pixels={total}")


if __name__ == "__main__":
    main()
