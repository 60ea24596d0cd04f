#!/usr/bin/env python3
"""Check the player's update ticks in a timed trace (standard input).

Usage: ... | tick_gaps.py LONGEST_GAP_S
The GUI thread traces '" N Seconds of 30 "' on each tick of an open under
way. Fails (non-zero, reason on stderr) when there are fewer than
MIN_TICKS ticks or two follow each other more than LONGEST_GAP_S apart;
prints the count and the longest gap.
"""
import re
import sys

MIN_TICKS = 10
TICK_LINE = re.compile(r" *([0-9.]+)\|\" [0-9.]+ Seconds of 30 \"$")

times = [float(m.group(1)) for m in (TICK_LINE.match(line) for line in sys.stdin) if m]
gaps = [b - a for a, b in zip(times, times[1:])]
if len(times) < MIN_TICKS:
    sys.exit("only %d update ticks" % len(times))
print("   %d update ticks, longest gap %.3f s" % (len(times), max(gaps)))
if max(gaps) > float(sys.argv[1]):
    sys.exit("the GUI thread stood still for %.3f s" % max(gaps))
