#!/usr/bin/env python3
"""Print TEXT's bytes as the player shows them: valid UTF-8 as it is,
anything else read as Windows-1252 (Latin-1 titles of old stations).

Usage: as_utf8.py TEXT
"""
import sys

raw = sys.argv[1].encode("utf-8", "surrogateescape")
try:
    print(raw.decode("utf-8"))
except UnicodeDecodeError:
    print(raw.decode("cp1252"))
