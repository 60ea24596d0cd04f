"""Checks that timed events come at a steady rhythm.

Usage: trace_rhythm.py WHAT SHORTEST_MEDIAN_S LONGEST_MEDIAN_S TIME...

TIME are the seconds at which the events happened, in order. The median step
between them must lie between the two bounds; at least four events are needed.
"""
import statistics
import sys


def main(argv):
    what, shortest, longest = argv[1], float(argv[2]), float(argv[3])
    times = [float(t) for t in argv[4:]]
    if len(times) < 4:
        return "only %d %s" % (len(times), what)
    median = statistics.median(b - a for a, b in zip(times, times[1:]))
    print("%d %s, median %.3f s apart" % (len(times), what, median))
    if not shortest <= median <= longest:
        return "%s every %.3f s, not every %.2f-%.2f s" % (what, median, shortest, longest)
    return None


if __name__ == "__main__":
    sys.exit(main(sys.argv))
