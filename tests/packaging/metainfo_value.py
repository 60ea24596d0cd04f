#!/usr/bin/env python3
"""Print a value from an AppStream metainfo file.

Usage: metainfo_value.py FILE PATH [ATTRIBUTE]
PATH is an ElementTree path from the root; prints the first match's text,
or its ATTRIBUTE; nothing when there is no match.
"""
import sys
import xml.etree.ElementTree as ET

hit = ET.parse(sys.argv[1]).getroot().find(sys.argv[2])
print("" if hit is None else hit.get(sys.argv[3]) if len(sys.argv) > 3 else hit.text)
