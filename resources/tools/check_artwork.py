#!/usr/bin/env python3
"""Checks the committed artwork and how rcc embeds it.

Every PNG under images/ and icons/ must be 8-bit RGBA, not interlaced, of the size
its name or folder gives; with an rcc at hand (argument or PATH), every entry of
lumenharbor.qrc must come out uncompressed and byte-identical to its file.
Usage: python3 resources/tools/check_artwork.py [path/to/rcc]
Exits 0 when all checks pass, 1 otherwise.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

RESOURCES_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
EXPECTED_SIZES = {
    "images/aboutLogo.png": 256,
    "images/system_tray_error32.png": 32,
    "images/system_tray_enabled32.png": 32,
    "images/system_tray_disabled32.png": 32,
}
RCC_FLAG_COMPRESSED = 0x01
RCC_FLAG_DIRECTORY = 0x02
RCC_FLAG_COMPRESSED_ZSTD = 0x04
RCC_LANGUAGE_C = 1              # QLocale::C: the locale-neutral entry


def png_header_problems(path, side):
    with open(path, "rb") as png:
        head = png.read(33)
    if head[:8] != PNG_SIGNATURE or head[12:16] != b"IHDR":
        return ["not a PNG"]
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", head[16:29])
    problems = []
    if (width, height) != (side, side):
        problems.append("size %dx%d, want %dx%d" % (width, height, side, side))
    if depth != 8 or colour != 6:
        problems.append("bit depth %d colour type %d, want 8-bit RGBA" % (depth, colour))
    if interlace:
        problems.append("interlaced")
    return problems


def expected_pngs():
    found = dict((os.path.join(RESOURCES_DIR, name), side) for name, side in EXPECTED_SIZES.items())
    hicolor = os.path.join(RESOURCES_DIR, "icons", "hicolor")
    for folder in sorted(os.listdir(hicolor)):
        match = re.fullmatch(r"(\d+)x\1", folder)
        if match:
            found[os.path.join(hicolor, folder, "apps", "lumenharbor.png")] = int(match.group(1))
    return found


def _c_array(source, name):
    body = re.search(r"%s\[\] = \{(.*?)\};" % name, source, re.S).group(1)
    body = re.sub(r"//[^\n]*", "", body)
    return bytes(int(token, 16) for token in re.findall(r"0x[0-9a-fA-F]+", body))


def _qrc_name(names, offset):
    length, = struct.unpack_from(">H", names, offset)
    return names[offset + 6:offset + 6 + 2 * length].decode("utf-16-be")


def rcc_problems(rcc):
    with tempfile.TemporaryDirectory() as scratch:
        generated = os.path.join(scratch, "qrc.cpp")
        subprocess.run([rcc, os.path.join(RESOURCES_DIR, "lumenharbor.qrc"), "-o", generated],
                       check=True)
        with open(generated, encoding="ascii") as source_file:
            source = source_file.read()
    data = _c_array(source, "qt_resource_data")
    names = _c_array(source, "qt_resource_name")
    tree = _c_array(source, "qt_resource_struct")
    node_size = 22 if len(tree) % 22 == 0 else 14      # format 2 adds a timestamp
    problems, seen = [], set()
    for offset in range(0, len(tree), node_size):
        name_offset, flags = struct.unpack_from(">IH", tree, offset)
        if flags & RCC_FLAG_DIRECTORY:
            continue
        name = "images/" + _qrc_name(names, name_offset)
        seen.add(name)
        _, language, data_offset = struct.unpack_from(">HHI", tree, offset + 6)
        if flags & (RCC_FLAG_COMPRESSED | RCC_FLAG_COMPRESSED_ZSTD):
            problems.append("%s: stored compressed (flags 0x%x)" % (name, flags))
        if language != RCC_LANGUAGE_C:
            problems.append("%s: tied to language %d" % (name, language))
        length, = struct.unpack_from(">I", data, data_offset)
        with open(os.path.join(RESOURCES_DIR, name), "rb") as original:
            if data[data_offset + 4:data_offset + 4 + length] != original.read():
                problems.append("%s: embedded bytes differ from the file" % name)
    missing = set(EXPECTED_SIZES) - seen
    problems += ["%s: missing from the collection" % name for name in sorted(missing)]
    return problems


def main():
    failures = []
    for path, side in sorted(expected_pngs().items()):
        failures += ["%s: %s" % (os.path.relpath(path, RESOURCES_DIR), problem)
                     for problem in png_header_problems(path, side)]
    rcc = sys.argv[1] if len(sys.argv) > 1 else shutil.which("rcc")
    if rcc:
        failures += rcc_problems(rcc)
    else:
        print("rcc not found: embedding not checked")
    for failure in failures:
        print("FAIL " + failure)
    print("%d problem(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
