"""Screenshots as plain RGB pixels, for the helpers that judge them.

ImageMagick decodes the file (PNG or anything else it reads); the alpha
channel is dropped and each pixel is three bytes, rows top to bottom.
"""
import subprocess

BYTES_PER_PIXEL = 3


def load_rgb(path):
    """Return (width, height, raw) where raw holds width * height RGB triples."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    return width, height, raw


def pixel_list(path):
    """All pixels of the image as (r, g, b) byte triples, row after row."""
    width, height, raw = load_rgb(path)
    return [raw[i:i + BYTES_PER_PIXEL]
            for i in range(0, width * height * BYTES_PER_PIXEL, BYTES_PER_PIXEL)]


def pixel_rows(path):
    """The image's rows, each a list of (r, g, b) tuples; and its width."""
    width, height, raw = load_rgb(path)
    stride = width * BYTES_PER_PIXEL
    return width, [[tuple(raw[y * stride + x * BYTES_PER_PIXEL:y * stride + (x + 1) * BYTES_PER_PIXEL])
                    for x in range(width)] for y in range(height)]
