#!/usr/bin/env python3
"""The byte of a recording SECONDS after byte MARK, on a frame boundary.

Usage: byte_after.py MARK SECONDS RATE
SECONDS is a decimal (negative goes back); frames are s16le stereo, 4 bytes.
"""
import sys

FRAME_BYTES = 4

mark, seconds, rate = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
print(mark + int(seconds * rate) * FRAME_BYTES)
