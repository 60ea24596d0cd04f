#!/usr/bin/env python3
"""Read the text lines of a screenshot with tesseract, with their places.

Usage: ocr_lines.py IMAGE [--scale N]
Prints one line per text line found, top to bottom:
    <top> <left> <width> <height> <text>
in the pixels of IMAGE. The image is enlarged N times (default 3) and turned
grey before reading, which makes small menu and tooltip fonts legible.
"""
import argparse
import os
import subprocess
import sys
import tempfile


# OCR runs while the player plays: one thread each and a lower priority, so
# that the tools never starve the program under test.
QUIET_TOOL = ["nice", "-n", "10"]
QUIET_ENV = dict(os.environ, OMP_THREAD_LIMIT="1", MAGICK_THREAD_LIMIT="1")


def read_lines(image, scale):
    with tempfile.TemporaryDirectory() as tmp:
        big = os.path.join(tmp, "big.png")
        subprocess.run(QUIET_TOOL + ["convert", image, "-resize", f"{scale * 100}%",
                                     "-colorspace", "Gray", big], check=True, env=QUIET_ENV)
        tsv = subprocess.run(QUIET_TOOL + ["tesseract", big, "-", "--psm", "6", "tsv"],
                             check=True, capture_output=True, text=True, env=QUIET_ENV).stdout
    lines = {}
    for row in tsv.splitlines()[1:]:
        cols = row.split("\t")
        if len(cols) < 12 or cols[0] != "5" or not cols[11].strip():
            continue
        key = (int(cols[2]), int(cols[3]), int(cols[4]))  # block, paragraph, line
        left, top, width, height = (int(c) for c in cols[6:10])
        entry = lines.setdefault(key, {"words": [], "left": left, "top": top,
                                       "right": left + width, "bottom": top + height})
        entry["words"].append(cols[11])
        entry["left"] = min(entry["left"], left)
        entry["top"] = min(entry["top"], top)
        entry["right"] = max(entry["right"], left + width)
        entry["bottom"] = max(entry["bottom"], top + height)
    found = sorted(lines.values(), key=lambda e: e["top"])
    return [(e["top"] // scale, e["left"] // scale, (e["right"] - e["left"]) // scale,
             (e["bottom"] - e["top"]) // scale, " ".join(e["words"])) for e in found]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("image")
    parser.add_argument("--scale", type=int, default=3)
    args = parser.parse_args()
    for top, left, width, height, text in read_lines(args.image, args.scale):
        print(top, left, width, height, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
