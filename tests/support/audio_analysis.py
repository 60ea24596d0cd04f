#!/usr/bin/env python3
"""Look at a raw recording of the null sink (s16le, 44100 Hz, stereo).

Subcommands (byte offsets are into the recording, as printed by
rig_record_mark; they are rounded down to whole frames):

  tone FILE [--start-byte N] [--end-byte N] [--freq HZ] [--pass-gaps-up-to S]
       [--pass-clicks] [--require-whole]
      Did a steady tone come out whole? Prints one JSON object:
        onset_s        seconds from start-byte to the first audible sample
        sound_s        seconds from that sample to the last audible one
        freq_hz        frequency from zero crossings over the sound
        tone_ratio_min lowest share of the tone's power in any 50 ms window
        tone_share     share of 50 ms windows where the tone has 90 % of the power
        longest_gap_s  length of the longest gap (0 when none)
        gaps           [[at_s, length_s], ...] silent stretches inside the sound
        clicks         [at_s, ...] jumps that break the sine's shape
        whole          true when there is sound, the frequency is right, the
                       tone dominates every window, and no gap or click shows
      --pass-gaps-up-to S: gaps no longer than S seconds are listed under
        "passed_gaps" instead of "gaps", and neither they nor the clicks at
        their edges nor the tone windows they fall into count against
        "whole" (for a sound server that can drop a few cycles of its own).
      --pass-clicks: clicks are still listed, but do not count against
        "whole" (for a sound server whose own graph can glitch; the caller
        then judges the player's part some other way).
      --require-whole makes the exit status 1 when "whole" is false.
      --residual adds how far the sound is from a pure sine (what a lossy
        codec, a poor resampler or a glitch leaves over), in dB below the
        tone's power: in each 50 ms window a sine (amplitude, phase, offset
        and frequency) is fitted to the samples by least squares and the
        rest is the residual.
        residual_db        all windows' residual power against their tones'
        residual_worst_db  the worst single window

  onset FILE [--start-byte N]
      Seconds from start-byte to the first audible sample ("none" if silent).

  rms FILE --start-byte N --end-byte N
      RMS level of the left channel, full scale = 1.0.

Only the left channel is analysed; the engine plays stereo with both
channels alike.
"""
import argparse
import array
import json
import math
import operator
import sys

RATE = 44100
FRAME_BYTES = 4  # s16le stereo
FULL_SCALE = 32768.0
AUDIBLE = 0.01 * FULL_SCALE  # -40 dBFS
WINDOW_S = 0.050             # tone-ratio windows
GAP_WINDOW_S = 0.005         # gap detection resolution
GAP_LEVEL = 0.1              # window RMS below this share of the median is a gap
EDGE_S = 0.100               # start and end of the sound are not judged
CLICK_LEVEL = 0.08           # residual above this share of the amplitude is a click
WHOLE_TONE_RATIO = 0.9
WHOLE_FREQ_TOLERANCE_HZ = 5.0


def read_left(path, start_byte=0, end_byte=None):
    with open(path, "rb") as f:
        data = f.read()
    start = (start_byte // FRAME_BYTES) * FRAME_BYTES
    end = len(data) if end_byte is None else min(len(data), end_byte)
    end = start + ((max(0, end - start) // FRAME_BYTES) * FRAME_BYTES)
    samples = array.array("h")
    samples.frombytes(data[start:end])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples[0::2]


def sound_bounds(left):
    first = next((i for i, v in enumerate(left) if abs(v) > AUDIBLE), None)
    if first is None:
        return None, None
    last = next(i for i in range(len(left) - 1, -1, -1) if abs(left[i]) > AUDIBLE)
    return first, last


def rms(values):
    if not values:
        return 0.0
    return math.sqrt(sum(v * v for v in values) / len(values))


def goertzel_ratio(values, freq):
    """Share of the window's power that sits at freq."""
    n = len(values)
    k = 2.0 * math.cos(2.0 * math.pi * freq / RATE)
    s1 = s2 = 0.0
    for v in values:
        s0 = v + k * s1 - s2
        s2, s1 = s1, s0
    power_at = (s1 * s1 + s2 * s2 - k * s1 * s2) * 2.0 / n
    total = sum(v * v for v in values)
    return power_at / total if total else 0.0


def zero_crossing_freq(pieces):
    """Frequency from the upward zero crossings within each piece (the sound
    between passed gaps), so that a gap does not count as missing cycles."""
    cycles = samples = 0
    for values in pieces:
        crossings = [i for i in range(1, len(values)) if values[i - 1] < 0 <= values[i]]
        if len(crossings) >= 2:
            cycles += len(crossings) - 1
            samples += crossings[-1] - crossings[0]
    return cycles * RATE / samples if samples else 0.0


def pieces_between(values, offset, spans):
    """values cut at the [at_s, length_s] spans (at_s counted with offset)."""
    pieces, begin = [], 0
    for at, length in sorted(spans):
        cut = max(begin, int(at * RATE) - offset)
        pieces.append(values[begin:cut])
        begin = max(cut, int((at + length) * RATE) - offset)
    pieces.append(values[begin:])
    return pieces


def find_gaps(values, offset):
    step = int(GAP_WINDOW_S * RATE)
    levels = [rms(values[i:i + step]) for i in range(0, len(values) - step + 1, step)]
    if not levels:
        return []
    median = sorted(levels)[len(levels) // 2]
    gaps = []
    run_start = None
    for idx, level in enumerate(levels + [median]):
        if level < GAP_LEVEL * median:
            if run_start is None:
                run_start = idx
        elif run_start is not None:
            gaps.append([round((offset + run_start * step) / RATE, 3),
                         round((idx - run_start) * step / RATE, 3)])
            run_start = None
    return gaps


def find_clicks(values, offset, freq):
    """A sine obeys x[n+1] = 2cos(w)x[n] - x[n-1]; lost or repeated samples
    and decoding glitches break that rule for a moment."""
    if len(values) < 3:
        return []
    amplitude = max(abs(v) for v in values)
    limit = CLICK_LEVEL * amplitude
    k = 2.0 * math.cos(2.0 * math.pi * freq / RATE)
    clicks = []
    last = -RATE
    for n in range(1, len(values) - 1):
        if abs(values[n + 1] - k * values[n] + values[n - 1]) > limit and n - last > RATE // 10:
            clicks.append(round((offset + n) / RATE, 3))
            last = n
    return clicks


def solve(matrix, rhs):
    """Gaussian elimination with partial pivoting; None when singular."""
    n = len(rhs)
    rows = [list(matrix[i]) + [rhs[i]] for i in range(n)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(rows[r][col]))
        if rows[pivot][col] == 0.0:
            return None
        rows[col], rows[pivot] = rows[pivot], rows[col]
        for r in range(col + 1, n):
            factor = rows[r][col] / rows[col][col]
            for c in range(col, n + 1):
                rows[r][c] -= factor * rows[col][c]
    result = [0.0] * n
    for r in range(n - 1, -1, -1):
        result[r] = (rows[r][n] - sum(rows[r][c] * result[c] for c in range(r + 1, n))) / rows[r][r]
    return result


def least_squares(basis, values):
    """Coefficients of the basis vectors that best fit values."""
    dot = lambda a, b: sum(map(operator.mul, a, b))  # noqa: E731
    matrix = [[dot(a, b) for b in basis] for a in basis]
    return solve(matrix, [dot(a, values) for a in basis])


def fit_sine(values, freq, iterations=3):
    """Fits x[n] = a cos(wn) + b sin(wn) + c with w refined from freq (the
    four-parameter sine fit: each round linearises in the change of w).
    Returns (residual power, tone power), both summed over the samples."""
    n = len(values)
    index = range(n)
    w = 2.0 * math.pi * freq / RATE
    ones = [1.0] * n
    a = b = c = 0.0
    for round_no in range(iterations + 1):
        cosines = [math.cos(w * i) for i in index]
        sines = [math.sin(w * i) for i in index]
        if round_no == 0:
            fit = least_squares([cosines, sines, ones], values)
            if fit is None:
                break
            a, b, c = fit
            continue
        slope = [i * (b * co - a * si) for i, co, si in zip(index, cosines, sines)]
        fit = least_squares([cosines, sines, ones, slope], values)
        if fit is None:
            break
        a, b, c, dw = fit
        w += dw
    cosines = [math.cos(w * i) for i in index]
    sines = [math.sin(w * i) for i in index]
    residual = sum((v - a * co - b * si - c) ** 2 for v, co, si in zip(values, cosines, sines))
    return residual, (a * a + b * b) / 2.0 * n


def to_db(ratio):
    return round(10.0 * math.log10(ratio), 1) if ratio > 0 else -200.0


def analyse_residual(values, freq, skip=()):
    """How far values are from a pure sine near freq, window by window;
    windows that overlap a [start_s, length_s] span of skip (counted from
    the start of values) are left out."""
    step = int(WINDOW_S * RATE)
    residual_sum = tone_sum = 0.0
    worst = None
    for i in range(0, len(values) - step + 1, step):
        if overlaps_any(i / RATE, WINDOW_S, skip):
            continue
        residual, tone = fit_sine(values[i:i + step], freq)
        residual_sum += residual
        tone_sum += tone
        ratio = residual / tone if tone else 1.0
        worst = ratio if worst is None else max(worst, ratio)
    if worst is None:
        return {"residual_db": 0.0, "residual_worst_db": 0.0}
    return {"residual_db": to_db(residual_sum / tone_sum if tone_sum else 1.0),
            "residual_worst_db": to_db(worst)}


def overlaps_any(begin_s, length_s, spans):
    """True when [begin_s, begin_s + length_s] meets one of the
    [start_s, length_s] spans."""
    return any(start <= begin_s + length_s and begin_s <= start + length for start, length in spans)


def analyse_tone(left, freq, pass_gaps_up_to=0.0, pass_clicks=False, residual=False):
    first, last = sound_bounds(left)
    report = {"onset_s": None, "sound_s": 0.0, "freq_hz": 0.0, "tone_ratio_min": 0.0,
              "tone_share": 0.0, "gaps": [], "longest_gap_s": 0.0, "clicks": [],
              "passed_gaps": [], "whole": False}
    if residual:
        report.update({"residual_db": 0.0, "residual_worst_db": 0.0})
    if first is None:
        return report
    report["onset_s"] = round(first / RATE, 4)
    report["sound_s"] = round((last - first) / RATE, 3)
    edge = int(EDGE_S * RATE)
    inner_start, inner_end = first + edge, last - edge
    if inner_end - inner_start < int(WINDOW_S * RATE):
        return report
    inner = left[inner_start:inner_end]
    gaps = find_gaps(inner, inner_start)
    passed = [g for g in gaps if g[1] <= pass_gaps_up_to]
    report["passed_gaps"] = passed
    report["gaps"] = [g for g in gaps if g not in passed]
    report["longest_gap_s"] = max((g[1] for g in report["gaps"]), default=0.0)
    report["freq_hz"] = round(zero_crossing_freq(pieces_between(inner, inner_start, passed)), 2)
    # A click at a passed gap's edge is that gap (one gap window either side).
    report["clicks"] = [c for c in find_clicks(inner, inner_start, freq)
                        if not overlaps_any(c - GAP_WINDOW_S, 2 * GAP_WINDOW_S, passed)]
    step = int(WINDOW_S * RATE)
    ratios = [goertzel_ratio(inner[i:i + step], freq)
              for i in range(0, len(inner) - step + 1, step)
              if not overlaps_any((inner_start + i) / RATE, WINDOW_S, passed)]
    if not ratios:
        return report
    report["tone_ratio_min"] = round(min(ratios), 4)
    report["tone_share"] = round(sum(r >= WHOLE_TONE_RATIO for r in ratios) / len(ratios), 4)
    if residual:
        skip = [[at - inner_start / RATE, length] for at, length in passed]
        report.update(analyse_residual(inner, report["freq_hz"] or freq, skip))
    report["whole"] = (abs(report["freq_hz"] - freq) <= WHOLE_FREQ_TOLERANCE_HZ
                       and report["tone_ratio_min"] >= WHOLE_TONE_RATIO
                       and not report["gaps"] and (pass_clicks or not report["clicks"]))
    return report


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    tone = sub.add_parser("tone")
    onset = sub.add_parser("onset")
    level = sub.add_parser("rms")
    for p in (tone, onset, level):
        p.add_argument("file")
        p.add_argument("--start-byte", type=int, default=0)
    for p in (tone, level):
        p.add_argument("--end-byte", type=int, default=None)
    tone.add_argument("--freq", type=float, default=440.0)
    tone.add_argument("--pass-gaps-up-to", type=float, default=0.0)
    tone.add_argument("--pass-clicks", action="store_true")
    tone.add_argument("--require-whole", action="store_true")
    tone.add_argument("--residual", action="store_true")
    args = parser.parse_args()

    if args.command == "tone":
        report = analyse_tone(read_left(args.file, args.start_byte, args.end_byte), args.freq,
                              args.pass_gaps_up_to, args.pass_clicks, args.residual)
        print(json.dumps(report))
        return 1 if args.require_whole and not report["whole"] else 0
    if args.command == "onset":
        first, _ = sound_bounds(read_left(args.file, args.start_byte))
        print("none" if first is None else f"{first / RATE:.4f}")
        return 0
    print(f"{rms(read_left(args.file, args.start_byte, args.end_byte)) / FULL_SCALE:.5f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
