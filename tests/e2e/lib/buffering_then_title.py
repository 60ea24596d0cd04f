#!/usr/bin/env python3
"""Check tooltips (standard input, one a line) for "Buffering N%" lines
that all come before the first line equal to TITLE.

Usage: ... | buffering_then_title.py TITLE
Prints nothing when they do, else what is wrong.
"""
import re
import sys

lines = sys.stdin.read().split("\n")
title = sys.argv[1]
buffering = [i for i, t in enumerate(lines) if re.fullmatch(r"Buffering [0-9]{1,3}%", t)]
titled = [i for i, t in enumerate(lines) if t == title]
if not buffering:
    print("no Buffering N% tooltip")
elif not titled:
    print("no title tooltip")
elif max(buffering) > min(titled):
    print("buffering came after the title")
