#!/usr/bin/env python3
"""The whole-program benchmark's report: first sound, CPU, wake-ups and
memory of lumenharbor, mpg123 and mpv, and the goals met or not.

Usage: report.py PLAY_S GOAL_FIRST_SOUND_S GOAL_PEAK_RSS_MB FIGURES...
(the figures in the order run.sh passes them)
"""
import statistics
import sys

args = sys.argv[1:]
play_s, goal_first, goal_rss = float(args[0]), float(args[1]), float(args[2])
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
print("Goals for lumenharbor:")
def verdict(ok):
    return "met" if ok else "NOT met"
worst = max(first["lumenharbor"])
print(f"  first sound within {goal_first:.1f} s of the click: median "
      f"{statistics.median(first['lumenharbor']):.3f} s, slowest {worst:.3f} s -> {verdict(worst <= goal_first)}")
print(f"  CPU per minute at most mpg123's: {cpu['lumenharbor']:.2f} s vs {cpu['mpg123']:.2f} s"
      f" -> {verdict(cpu['lumenharbor'] <= cpu['mpg123'])}")
print(f"  peak RSS at most {goal_rss:.0f} MB: {rss['lumenharbor']:.1f} MB"
      f" -> {verdict(rss['lumenharbor'] <= goal_rss)}")
print(f"    (resident at the end: {player_anon_mb:.1f} MB own memory,"
      f" {player_file_mb:.1f} MB pages of the program and its libraries)")
