"""Writes 8-bit RGBA PNG files (colour type 6, not interlaced)."""

import struct
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
BIT_DEPTH = 8
COLOUR_TYPE_RGBA = 6
BYTES_PER_PIXEL = 4
FILTER_NONE = 0


def _chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(image):
    """Returns the PNG bytes of an Image (rows of (r, g, b, a) tuples, 0..255)."""
    header = struct.pack(">IIBBBBB", image.width, image.height, BIT_DEPTH,
                         COLOUR_TYPE_RGBA, 0, 0, 0)  # deflate, adaptive filter, no interlace
    raw = bytearray()
    for row in image.rows:
        raw.append(FILTER_NONE)
        for pixel in row:
            raw.extend(pixel)
    return (PNG_SIGNATURE
            + _chunk(b"IHDR", header)
            + _chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + _chunk(b"IEND", b""))


def write_png(path, image):
    with open(path, "wb") as out:
        out.write(encode_png(image))
