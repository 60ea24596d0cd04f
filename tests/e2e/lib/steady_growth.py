#!/usr/bin/env python3
"""The steady growth over a series of sizes: the median step from one to
the next, times the number of steps (one odd step does not count).

Usage: steady_growth.py SIZE...   (whole numbers, e.g. kB)
"""
import statistics
import sys

sizes = [int(a) for a in sys.argv[1:]]
growths = [b - a for a, b in zip(sizes, sizes[1:])]
print(int(statistics.median(growths) * len(growths)))
