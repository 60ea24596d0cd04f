"""Writes Windows .ico files: PNG-compressed, 32-bit, 8-bit and 4-bit images."""

import struct

import palette as palette_reduction
from pngfile import encode_png

ICON_RESOURCE_TYPE = 1
DIRECTORY_HEADER_SIZE = 6
DIRECTORY_ENTRY_SIZE = 16
BITMAP_INFO_HEADER_SIZE = 40
LARGEST_BMP_SIDE = 255          # a 256-pixel image is written as PNG


def _row_bytes_padded(data):
    return data + b"\0" * (-len(data) % 4)


def _pack_bits(values, bits_per_value):
    """Packs small integers MSB-first into bytes."""
    out = bytearray()
    per_byte = 8 // bits_per_value
    for start in range(0, len(values), per_byte):
        byte = 0
        chunk = values[start:start + per_byte]
        for value in chunk:
            byte = (byte << bits_per_value) | value
        byte <<= bits_per_value * (per_byte - len(chunk))
        out.append(byte)
    return bytes(out)


def _bitmap_header(size, bit_count, palette_entries, image_bytes):
    return struct.pack("<IiiHHIIiiII", BITMAP_INFO_HEADER_SIZE, size, 2 * size, 1, bit_count,
                       0, image_bytes, 0, 0, palette_entries, 0)


def _and_mask(mask_rows):
    return b"".join(_row_bytes_padded(_pack_bits([1 if clear else 0 for clear in row], 1))
                    for row in reversed(mask_rows))


def _bmp_32bit(image):
    pixels = b"".join(bytes(channel for r, g, b, a in row for channel in (b, g, r, a))
                      for row in reversed(image.rows))
    mask = _and_mask([[a == 0 for _, _, _, a in row] for row in image.rows])
    return _bitmap_header(image.width, 32, 0, len(pixels) + len(mask)) + pixels + mask


def _bmp_indexed(image, bit_count):
    colours, indices, mask_rows = palette_reduction.quantise(image, 1 << bit_count)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    pixels = b"".join(_row_bytes_padded(_pack_bits(row, bit_count)) for row in reversed(indices))
    mask = _and_mask(mask_rows)
    return (_bitmap_header(image.width, bit_count, len(colours), len(pixels) + len(mask))
            + table + pixels + mask)


def encode_image(image, bit_count):
    if image.width > LARGEST_BMP_SIDE:
        if bit_count != 32:
            raise ValueError("only 32-bit images can be 256 pixels wide")
        return encode_png(image)
    if bit_count == 32:
        return _bmp_32bit(image)
    return _bmp_indexed(image, bit_count)


def write_ico(path, entries):
    """entries: (Image, bit count) pairs, bit count 4, 8 or 32."""
    blobs = [encode_image(image, bit_count) for image, bit_count in entries]
    offset = DIRECTORY_HEADER_SIZE + DIRECTORY_ENTRY_SIZE * len(entries)
    directory = struct.pack("<HHH", 0, ICON_RESOURCE_TYPE, len(entries))
    for (image, bit_count), blob in zip(entries, blobs):
        side = image.width % 256    # 0 stands for 256
        colour_count = 16 if bit_count == 4 else 0
        directory += struct.pack("<BBBBHHII", side, side, colour_count, 0, 1, bit_count,
                                 len(blob), offset)
        offset += len(blob)
    with open(path, "wb") as out:
        out.write(directory + b"".join(blobs))
