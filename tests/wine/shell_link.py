#!/usr/bin/env python3
"""Print what a Windows shortcut (.lnk, the Shell Link Binary File Format)
points at, one "name=value" line each:

    target=C:\\...\\lumenharbor.exe   (the local base path of its LinkInfo)
    working_dir=C:\\...
    arguments=
    icon=C:\\...\\lumenharbor.exe     (empty when the link names no icon)
    icon_index=0

Usage: shell_link.py FILE.lnk. Exits 1 with a message when FILE is no shell
link.
"""
import struct
import sys

HEADER_SIZE = 0x4C
LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")

HAS_TARGET_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
HAS_NAME = 0x04
HAS_RELATIVE_PATH = 0x08
HAS_WORKING_DIR = 0x10
HAS_ARGUMENTS = 0x20
HAS_ICON_LOCATION = 0x40
IS_UNICODE = 0x80

# The string data that follows the link info, in the file's order.
STRINGS = (
    (HAS_NAME, "name"),
    (HAS_RELATIVE_PATH, "relative_path"),
    (HAS_WORKING_DIR, "working_dir"),
    (HAS_ARGUMENTS, "arguments"),
    (HAS_ICON_LOCATION, "icon"),
)


def c_string(data: bytes, offset: int) -> str:
    end = data.index(b"\0", offset)
    return data[offset:end].decode("cp1252", errors="replace")


def utf16_c_string(data: bytes, offset: int) -> str:
    end = offset
    while data[end : end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le")


def local_base_path(data: bytes, start: int) -> str:
    _size, header_size, flags, _volume, base_offset = struct.unpack_from("<IIIII", data, start)
    if not flags & 1:  # VolumeIDAndLocalBasePath
        return ""
    if header_size >= 0x24:
        unicode_offset = struct.unpack_from("<I", data, start + 0x1C)[0]
        return utf16_c_string(data, start + unicode_offset)
    return c_string(data, start + base_offset)


def read_link(data: bytes) -> dict:
    if len(data) < HEADER_SIZE or struct.unpack_from("<I", data, 0)[0] != HEADER_SIZE:
        raise ValueError("no shell link header")
    if data[4:20] != LINK_CLSID:
        raise ValueError("not the shell link class")
    flags = struct.unpack_from("<I", data, 20)[0]
    icon_index = struct.unpack_from("<i", data, 56)[0]
    offset = HEADER_SIZE
    if flags & HAS_TARGET_ID_LIST:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    fields = {"target": "", "working_dir": "", "arguments": "", "icon": ""}
    if flags & HAS_LINK_INFO:
        fields["target"] = local_base_path(data, offset)
        offset += struct.unpack_from("<I", data, offset)[0]
    unit = 2 if flags & IS_UNICODE else 1
    for flag, name in STRINGS:
        if not flags & flag:
            continue
        count = struct.unpack_from("<H", data, offset)[0]
        raw = data[offset + 2 : offset + 2 + count * unit]
        # Some writers (Wine's among them) count the terminating NUL too.
        fields[name] = raw.decode("utf-16-le" if unit == 2 else "latin-1").rstrip("\0")
        offset += 2 + count * unit
    fields["icon_index"] = str(icon_index)
    return fields


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: shell_link.py FILE.lnk", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as file:
        data = file.read()
    try:
        fields = read_link(data)
    except (ValueError, struct.error, IndexError) as error:
        print(f"shell_link.py: {sys.argv[1]}: {error}", file=sys.stderr)
        return 1
    for name in ("target", "working_dir", "arguments", "icon", "icon_index"):
        print(f"{name}={fields[name]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
