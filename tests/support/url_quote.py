#!/usr/bin/env python3
"""Percent-encode one argument for a URL query, byte for byte.

Usage: url_quote.py TEXT
Every byte of TEXT but letters, digits and "_.-~" is encoded, "/" too; bytes
that are not valid in the locale's encoding pass as they are.
"""
import os
import sys
import urllib.parse

print(urllib.parse.quote(os.fsencode(sys.argv[1]), safe=""))
