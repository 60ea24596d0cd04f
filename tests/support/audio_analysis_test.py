#!/usr/bin/env python3
"""The tone judgement of audio_analysis.py on made-up recordings: a steady
440 Hz tone, with silences and a click cut into it."""
import array
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audio_analysis  # noqa: E402

RATE = audio_analysis.RATE


def tone(seconds, silences=(), click_at=None):
    """Left channel of a 440 Hz tone at half scale; each (at_s, length_s) in
    silences is zeroed, and click_at puts a jump into the sine."""
    samples = array.array("h", (int(16384 * math.sin(2 * math.pi * 440 * n / RATE))
                                for n in range(int(seconds * RATE))))
    for at, length in silences:
        for n in range(int(at * RATE), int((at + length) * RATE)):
            samples[n] = 0
    if click_at is not None:
        samples[int(click_at * RATE)] = 16000
    return samples


class ToneTest(unittest.TestCase):
    CASES = [
        # name, silences, click at, gaps passed up to, clicks passed, whole, gaps left, gaps passed
        ("steady tone", (), None, 0.0, False, True, 0, 0),
        ("one cycle's silence", ((1.0, 0.045),), None, 0.0, False, False, 1, 0),
        ("one cycle's silence, passed", ((1.0, 0.045),), None, 0.05, False, True, 0, 1),
        ("two short silences, passed", ((0.7, 0.045), (1.6, 0.04)), None, 0.05, False, True, 0, 2),
        ("two cycles' silence, passed", ((1.0, 0.093),), None, 0.14, False, True, 0, 1),
        ("a longer silence is not passed", ((1.0, 0.1),), None, 0.05, False, False, 1, 0),
        ("a click away from a passed silence", ((1.0, 0.045),), 1.5, 0.05, False, False, 0, 1),
        ("a click, passed", (), 1.5, 0.0, True, True, 0, 0),
        ("clicks passed, a silence still judged", ((1.0, 0.1),), 1.5, 0.0, True, False, 1, 0),
    ]

    def test_cases(self):
        for name, silences, click_at, pass_up_to, pass_clicks, whole, gaps, passed in self.CASES:
            with self.subTest(name):
                report = audio_analysis.analyse_tone(tone(2.5, silences, click_at), 440.0, pass_up_to,
                                                     pass_clicks)
                self.assertEqual(report["whole"], whole, report)
                self.assertEqual(len(report["gaps"]), gaps, report)
                self.assertEqual(len(report["passed_gaps"]), passed, report)
                if pass_clicks and click_at is not None:
                    self.assertTrue(report["clicks"], "a passed click is still listed")


if __name__ == "__main__":
    unittest.main()
