#!/usr/bin/env python3
"""Check that standard input holds the given lines in this order.

Usage: ... | lines_in_order.py LINE...
Other lines may come between them. Prints nothing when all are there, else
the first one missing (as a Python string literal).
"""
import sys

want = sys.argv[1:]
found = 0
for line in sys.stdin.read().split("\n"):
    if found < len(want) and line == want[found]:
        found += 1
print("" if found == len(want) else repr(want[found]))
