#!/usr/bin/env python3
"""The whole-program benchmark's report: first sound, CPU, wake-ups and
memory of lumenharbor, mpg123 and mpv, and the goals met or not.

Usage: report.py PLAY_S GOAL_FIRST_SOUND_S GOAL_PEAK_RSS_MB GOAL_WAKEUPS_PER_S FIGURES...
                 THREADS_BEFORE.json THREADS_AFTER.json
(the figures in the order run.sh passes them; the two files: the player's
threads, from proc_usage.py --threads, at the window's ends)
"""
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine"))
from measure_process import window_usage  # noqa: E402

play_s, goal_first, goal_rss, goal_wakeups = (float(v) for v in sys.argv[1:5])
args = [sys.argv[1], sys.argv[2], sys.argv[3]] + sys.argv[5:-2]
with open(sys.argv[-2], encoding="utf-8") as before_file, open(sys.argv[-1], encoding="utf-8") as after_file:
    threads_before, threads_after = json.load(before_file), json.load(after_file)
names = ["lumenharbor", "mpg123", "mpv"]
first = {n: [float(v) for v in args[3 + i].split()] for i, n in enumerate(names)}
cpu = {n: (float(args[7 + 2 * i]) - float(args[6 + 2 * i])) * 60.0 / play_s
       for i, n in enumerate(names)}
rss = {n: int(args[12 + i]) / 1024.0 for i, n in enumerate(names)}
player_anon_mb, player_file_mb = int(args[15]) / 1024.0, int(args[16]) / 1024.0
wakeups = {n: (int(args[18 + 2 * i]) - int(args[17 + 2 * i])) / play_s for i, n in enumerate(names)}
pss = {n: int(args[23 + i]) / 1024.0 for i, n in enumerate(names)}
server_cpu = (float(args[27]) - float(args[26])) * 60.0 / play_s
server_wakeups = (int(args[29]) - int(args[28])) / play_s

def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"

print("Lumenharbor whole-program benchmark: local Icecast2, MP3 256 kbit/s, 440 Hz tone")
print(f"{'':34}{'lumenharbor':>22}{'mpg123':>22}{'mpv':>22}")
print(f"{'first sound, s: median (min-max)':34}" + "".join(f"{spread(first[n]):>22}" for n in names))
print(f"{'CPU s per minute playing':34}" + "".join(f"{cpu[n]:>22.2f}" for n in names))
print(f"{'wake-ups per second':34}" + "".join(f"{wakeups[n]:>22.1f}" for n in names))
print(f"{'peak RSS, MB':34}" + "".join(f"{rss[n]:>22.1f}" for n in names))
print(f"{'PSS at the end, MB':34}" + "".join(f"{pss[n]:>22.1f}" for n in names))
print("(lumenharbor: from the click on its running tray icon; mpg123, mpv: from")
print(" starting the process. CPU and wake-ups over %.0f s with all three playing" % play_s)
print(" and nothing recording; the sound server meanwhile, for all three: "
      f"{server_cpu:.2f} CPU s per minute, {server_wakeups:.1f} wake-ups per second.)")
print()
print("lumenharbor per thread over the same window (threads of one name summed):")
print(f"  {'thread':20}{'CPU s per minute':>18}{'wake-ups per s':>16}")
_, _, per_name = window_usage(threads_before, threads_after)
for name, usage in sorted(per_name.items(), key=lambda item: -item[1]["wakeups"]):
    print(f"  {name:20}{usage['cpu_s'] * 60.0 / play_s:>18.2f}{usage['wakeups'] / play_s:>16.1f}")
print()
print("Goals for lumenharbor:")
def verdict(ok):
    return "met" if ok else "NOT met"
worst = max(first["lumenharbor"])
print(f"  first sound within {goal_first:.1f} s of the click: median "
      f"{statistics.median(first['lumenharbor']):.3f} s, slowest {worst:.3f} s -> {verdict(worst <= goal_first)}")
print(f"  CPU per minute at most mpg123's: {cpu['lumenharbor']:.2f} s vs {cpu['mpg123']:.2f} s"
      f" -> {verdict(cpu['lumenharbor'] <= cpu['mpg123'])}")
print(f"  at most {goal_wakeups:.0f} wake-ups per second: {wakeups['lumenharbor']:.1f}"
      f" -> {verdict(wakeups['lumenharbor'] <= goal_wakeups)}")
print(f"  peak RSS at most {goal_rss:.0f} MB: {rss['lumenharbor']:.1f} MB"
      f" -> {verdict(rss['lumenharbor'] <= goal_rss)}")
print(f"    (resident at the end: {player_anon_mb:.1f} MB own memory,"
      f" {player_file_mb:.1f} MB pages of the program and its libraries)")
