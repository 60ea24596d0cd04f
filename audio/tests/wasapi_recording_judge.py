#!/usr/bin/env python3
"""Judge the null sink's recording of wasapi_output_test against its marks.

usage: wasapi_recording_judge.py RECORDING MARKS

The marks are "NAME VALUE" lines: byte offsets into the recording (s16le,
44100 Hz, stereo) at named moments, and the output's heard position beside
some of them. Prints one line per judgement with its figures and exits 1 when
one fails.
"""
import array
import json
import math
import subprocess
import sys
from pathlib import Path

RATE = 44100
FRAME_BYTES = 4
ANALYSIS = Path(__file__).resolve().parents[2] / "tests" / "support" / "audio_analysis.py"

# The output's heard position against what the recording shows: the
# recorder's own latency (10 ms asked) and the sink's block size come between.
POSITION_TOLERANCE_MS = 60
# After abort() the sound stops within this (what the sink had taken).
ABORT_TAIL_MS = 100
# A volume change is heard within this of the call.
VOLUME_DELAY_MS = 300
SILENT = 0.002


def read_frames(path):
    samples = array.array("h")
    samples.frombytes(Path(path).read_bytes()[: Path(path).stat().st_size // FRAME_BYTES * FRAME_BYTES])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def frame_of(byte):
    return int(byte) // FRAME_BYTES


def rms(samples, start_frame, end_frame):
    part = samples[2 * start_frame : 2 * end_frame : 2]
    if not part:
        return 0.0
    return math.sqrt(sum(x * x for x in part) / len(part)) / 32768.0


def analysis(*args):
    result = subprocess.run([sys.executable, str(ANALYSIS), *args], capture_output=True, text=True, check=False)
    return result.stdout.strip()


def main():
    recording, marks_file = sys.argv[1], sys.argv[2]
    marks = {}
    for line in Path(marks_file).read_text().splitlines():
        name, value = line.split()
        marks[name] = int(value)
    samples = read_frames(recording)
    failures = 0

    def judge(ok, what):
        nonlocal failures
        print(("ok   " if ok else "FAIL ") + what)
        failures += 0 if ok else 1

    # The tone, whole, and the position told against the recording.
    tone = json.loads(analysis("tone", recording, "--start-byte", str(marks["tone.start"]),
                               "--end-byte", str(marks["tone.end"]), "--freq", "440"))
    judge(tone.get("whole") is True,
          "tone whole: freq %.1f Hz, %.2f s of sound, longest gap %.3f s, clicks %s"
          % (tone.get("freq_hz", 0), tone.get("sound_s", 0), tone.get("longest_gap_s", 0), tone.get("clicks")))
    judge(abs(tone.get("sound_s", 0) - 3.0) < 0.05, "tone length %.3f s (3 s written)" % tone.get("sound_s", 0))
    onset_byte = marks["tone.start"] + round(tone["onset_s"] * RATE) * FRAME_BYTES
    index = 0
    while "tone.position.%d.bytes" % index in marks:
        recorded = (marks["tone.position.%d.bytes" % index] - onset_byte) / FRAME_BYTES
        heard = marks["tone.position.%d.heard" % index]
        ahead_ms = (heard - recorded) * 1000 / RATE
        judge(abs(ahead_ms) <= POSITION_TOLERANCE_MS,
              "position %d: heard %d frames, recorded %d: %+.1f ms (at most %d)"
              % (index, heard, recorded, ahead_ms, POSITION_TOLERANCE_MS))
        index += 1

    # Abort: loud before, silent at once after.
    at = frame_of(marks["abort.at"])
    after = frame_of(marks["abort.after"])
    before_level = rms(samples, at - RATE // 2, at - RATE // 10)
    last_sound = at
    for frame in range(at, after):
        if abs(samples[2 * frame]) > SILENT * 32768:
            last_sound = frame
    tail_ms = (last_sound - at) * 1000 / RATE
    judge(before_level > 0.2, "abort: level before %.3f" % before_level)
    judge(tail_ms <= ABORT_TAIL_MS, "abort: sound went on %.1f ms after the call (at most %d)"
          % (tail_ms, ABORT_TAIL_MS))

    # Volume: half the amplitude, soon after the call.
    full = rms(samples, frame_of(marks["volume.full.start"]), frame_of(marks["volume.full.end"]))
    set_at = frame_of(marks["volume.set"])
    window = RATE // 100
    delay_frames = None
    for start in range(set_at, frame_of(marks["volume.half.end"]) - window, window):
        if rms(samples, start, start + window) < 0.75 * full:
            delay_frames = start - set_at
            break
    if delay_frames is None:
        judge(False, "volume: the level never fell (full %.3f)" % full)
    else:
        half = rms(samples, set_at + delay_frames + window, frame_of(marks["volume.half.end"]))
        judge(delay_frames * 1000 / RATE <= VOLUME_DELAY_MS, "volume: heard %.0f ms after the call (at most %d)"
              % (delay_frames * 1000 / RATE, VOLUME_DELAY_MS))
        judge(0.45 <= half / full <= 0.55, "volume: level %.4f after, %.4f before: ratio %.3f"
              % (half, full, half / full))
    # A new default device: the tone plays on there.
    level = rms(samples, frame_of(marks["change.playing.start"]), frame_of(marks["change.playing.end"]))
    judge(level > 0.2, "default device changed: level %.3f on the new device" % level)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
