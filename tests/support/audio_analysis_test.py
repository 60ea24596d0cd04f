#!/usr/bin/env python3
"""The tone judgement of audio_analysis.py on made-up recordings: a steady
440 Hz tone, with silences and a click cut into it, and the residual of
tones off pitch or with a known share of something else added."""
import array
import math
import os
import random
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


def mixed(seconds, freq=440.0, overtone_db=None, noise_db=None):
    """Left channel of a sine at quarter scale, with a third harmonic and/or
    white noise at the given level below it."""
    rng = random.Random(7)
    amplitude = 8192.0
    samples = array.array("h")
    for n in range(int(seconds * RATE)):
        value = amplitude * math.sin(2 * math.pi * freq * n / RATE + 0.3)
        if overtone_db is not None:
            value += amplitude * 10 ** (overtone_db / 20) * math.sin(2 * math.pi * 3 * freq * n / RATE)
        if noise_db is not None:
            value += rng.gauss(0.0, amplitude / math.sqrt(2) * 10 ** (noise_db / 20))
        samples.append(int(round(value)))
    return samples


class ResidualTest(unittest.TestCase):
    CASES = [
        # name, samples, expected residual_db, tolerance (16 bit rounding alone: about -86 dB)
        ("pure tone", mixed(1.0), -86.0, 3.0),
        ("pure tone 1.5 Hz off the given pitch", mixed(1.0, freq=441.5), -86.0, 3.0),
        ("overtone 40 dB down", mixed(1.0, overtone_db=-40), -40.0, 0.5),
        ("noise 40 dB down", mixed(1.0, noise_db=-40), -40.0, 0.5),
        ("noise 70 dB down", mixed(1.0, noise_db=-70), -70.0, 1.5),
    ]

    def test_cases(self):
        for name, samples, expected_db, tolerance in self.CASES:
            with self.subTest(name):
                report = audio_analysis.analyse_residual(samples, 440.0)
                self.assertAlmostEqual(report["residual_db"], expected_db, delta=tolerance, msg=report)
                self.assertGreaterEqual(report["residual_worst_db"], report["residual_db"], report)

    def test_a_gap_shows_in_the_worst_window_and_skipping_it_leaves_it_out(self):
        samples = mixed(1.0)
        for n in range(int(0.5 * RATE), int(0.52 * RATE)):
            samples[n] = 0
        report = audio_analysis.analyse_residual(samples, 440.0)
        self.assertGreater(report["residual_worst_db"], -10.0, report)
        skipped = audio_analysis.analyse_residual(samples, 440.0, skip=[[0.5, 0.02]])
        self.assertLess(skipped["residual_worst_db"], -80.0, skipped)

    def test_tone_report_carries_it_when_asked(self):
        report = audio_analysis.analyse_tone(tone(1.5), 440.0, residual=True)
        self.assertLess(report["residual_db"], -80.0, report)
        self.assertNotIn("residual_db", audio_analysis.analyse_tone(tone(1.5), 440.0))


if __name__ == "__main__":
    unittest.main()
