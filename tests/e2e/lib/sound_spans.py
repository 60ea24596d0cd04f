#!/usr/bin/env python3
"""Where a null-sink recording (s16le, 44100 Hz, stereo) has sound and where
it is silent, judged against an absolute level, so that a span that is
mostly silent is read as correctly as one that is mostly sound.

Usage: sound_spans.py FILE [--start-byte N] [--end-byte N] [--bridge S]

Prints one JSON object, times in seconds from start-byte:
  span_s         length of the span looked at
  onset_s        first audible window (null when all is silent)
  settled_s      start of the sound that lasts to the end of the span (null
                 when the span ends in silence); silences of at most --bridge
                 seconds (default 0) do not break it
  longest_gap_s  longest silence between the first and the last sound
  silent_end_s   silence at the end of the span
  sound_s        total time with sound
"""
import argparse
import array
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import audio_analysis  # noqa: E402  (the rig's reader and audibility level)

WINDOW_S = 0.010


def read_left(path, start_byte, end_byte):
    """The left channel between the two byte offsets, reading only those
    bytes: recordings of long tests grow to tens of megabytes."""
    frame = audio_analysis.FRAME_BYTES
    start = (start_byte // frame) * frame
    with open(path, "rb") as f:
        f.seek(start)
        data = f.read() if end_byte is None else f.read(max(0, end_byte - start))
    data = data[:len(data) // frame * frame]
    samples = array.array("h")
    samples.frombytes(data)
    if sys.byteorder != "little":
        samples.byteswap()
    return samples[0::2]


def audible_windows(left):
    step = int(WINDOW_S * audio_analysis.RATE)
    return [max(map(abs, left[i:i + step])) > audio_analysis.AUDIBLE
            for i in range(0, len(left) - step + 1, step)]


def spans(windows, bridge_s=0.0):
    def seconds(count):
        return round(count * WINDOW_S, 3)

    report = {"span_s": seconds(len(windows)), "onset_s": None, "settled_s": None,
              "longest_gap_s": 0.0, "silent_end_s": seconds(len(windows)),
              "sound_s": seconds(sum(windows))}
    if not any(windows):
        return report
    first = windows.index(True)
    last = len(windows) - 1 - windows[::-1].index(True)
    report["onset_s"] = seconds(first)
    report["silent_end_s"] = seconds(len(windows) - 1 - last)
    longest = run = 0
    for audible in windows[first:last + 1]:
        run = 0 if audible else run + 1
        longest = max(longest, run)
    report["longest_gap_s"] = seconds(longest)
    if last == len(windows) - 1:
        bridged = int(round(bridge_s / WINDOW_S))
        start = last
        silent = 0
        for index in range(last - 1, -1, -1):
            if windows[index]:
                start, silent = index, 0
            else:
                silent += 1
                if silent > bridged:
                    break
        report["settled_s"] = seconds(start)
    return report


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file")
    parser.add_argument("--start-byte", type=int, default=0)
    parser.add_argument("--end-byte", type=int, default=None)
    parser.add_argument("--bridge", type=float, default=0.0)
    args = parser.parse_args()
    left = read_left(args.file, args.start_byte, args.end_byte)
    print(json.dumps(spans(audible_windows(left), args.bridge)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
