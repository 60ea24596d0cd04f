#!/usr/bin/env python3
"""The whole-program benchmark's report: first sound, CPU, wake-ups and
memory of lumenharbor, mpg123 and mpv, and the goals met or not.

Usage: report.py TRAY PLAY_S GOAL_FIRST_SOUND_S GOAL_PEAK_RSS_MB GOAL_WAKEUPS_PER_S RIG_DIR
                 FIRST_PLAYER FIRST_MPG123 FIRST_MPV [LOADED_S]
RIG_DIR holds NAME.window for each program (run.sh's measure_window: its
usage at the window's start and end, then the sound server's at both, six
fields each as proc_usage.py prints them) and the player's threads at the
window's ends (player_threads_before.json, player_threads_after.json); the
FIRST_* arguments are the click-to-sound delays, space-separated; TRAY
names the kind of tray the player ran on (xembed or sni). With LOADED_S
(seconds each program played on a busy machine) RIG_DIR also holds
NAME.loaded, the tone analysis of that run.
"""
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine"))
from measure_process import window_usage  # noqa: E402

tray = sys.argv[1]
play_s, goal_first, goal_rss, goal_wakeups = (float(v) for v in sys.argv[2:6])
rig_dir = sys.argv[6]
names = ["lumenharbor", "mpg123", "mpv"]
first = {n: [float(v) for v in sys.argv[7 + i].split()] for i, n in enumerate(names)}
loaded_s = float(sys.argv[10]) if len(sys.argv) > 10 else 0.0
tray_name, tray_detail = {
    "xembed": ("an XEmbed tray", "Qt draws the tooltip, menu and balloon in the player"),
    "sni": ("a StatusNotifier tray", "the tray draws them; the balloon is a notification"),
}[tray]


def usage(fields):
    cpu, rss, anon, file_backed, wakeups, pss = fields
    return {"cpu": float(cpu), "rss": int(rss), "anon": int(anon), "file": int(file_backed),
            "wakeups": int(wakeups), "pss": int(pss)}


window = {}
for n in names:
    with open(os.path.join(rig_dir, f"{n}.window"), encoding="utf-8") as window_file:
        fields = window_file.read().split()
    window[n] = [usage(fields[k:k + 6]) for k in range(0, 24, 6)]  # start, end, server start, end


def per_minute(n, start, end):
    return (window[n][end]["cpu"] - window[n][start]["cpu"]) * 60.0 / play_s


def per_second(n, start, end):
    return (window[n][end]["wakeups"] - window[n][start]["wakeups"]) / play_s


cpu = {n: per_minute(n, 0, 1) for n in names}
wakeups = {n: per_second(n, 0, 1) for n in names}
server_cpu = {n: per_minute(n, 2, 3) for n in names}
server_wakeups = {n: per_second(n, 2, 3) for n in names}
rss = {n: window[n][1]["rss"] / 1024.0 for n in names}
pss = {n: window[n][1]["pss"] / 1024.0 for n in names}
player_anon_mb = window["lumenharbor"][1]["anon"] / 1024.0
player_file_mb = window["lumenharbor"][1]["file"] / 1024.0
with open(os.path.join(rig_dir, "player_threads_before.json"), encoding="utf-8") as before_file, \
        open(os.path.join(rig_dir, "player_threads_after.json"), encoding="utf-8") as after_file:
    threads_before, threads_after = json.load(before_file), json.load(after_file)

def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"

print("Lumenharbor whole-program benchmark: local Icecast2, MP3 256 kbit/s, 440 Hz tone")
print(f"lumenharbor on {tray_name} ({tray_detail}), started as a new listener")
print(f"{'':34}{'lumenharbor':>22}{'mpg123':>22}{'mpv':>22}")
print(f"{'first sound, s: median (min-max)':34}" + "".join(f"{spread(first[n]):>22}" for n in names))
print(f"{'CPU s per minute playing':34}" + "".join(f"{cpu[n]:>22.2f}" for n in names))
print(f"{'  sound server for it':34}" + "".join(f"{server_cpu[n]:>22.2f}" for n in names))
print(f"{'wake-ups per second':34}" + "".join(f"{wakeups[n]:>22.1f}" for n in names))
print(f"{'  sound server for it':34}" + "".join(f"{server_wakeups[n]:>22.1f}" for n in names))
print(f"{'peak RSS, MB':34}" + "".join(f"{rss[n]:>22.1f}" for n in names))
print(f"{'PSS at the end, MB':34}" + "".join(f"{pss[n]:>22.1f}" for n in names))
if loaded_s > 0:
    loaded = {}
    for n in names:
        with open(os.path.join(rig_dir, f"{n}.loaded"), encoding="utf-8") as loaded_file:
            loaded[n] = json.load(loaded_file)
    def gaps_clicks_whole(tone):
        return f"{len(tone['gaps'])}, {len(tone['clicks'])}: {'yes' if tone['whole'] else 'NO'}"
    print(f"{'busy machine, s of sound':34}" + "".join(f"{loaded[n]['sound_s']:>22.1f}" for n in names))
    print(f"{'  gaps, clicks: whole?':34}" + "".join(f"{gaps_clicks_whole(loaded[n]):>22}" for n in names))
print("(lumenharbor: from the click on its running tray icon; mpg123, mpv: from")
print(" starting the process. CPU and wake-ups over %.0f s of each program playing" % play_s)
print(" alone on the sink with nothing recording, and the sound server's over the same window.)")
if loaded_s > 0:
    print("(busy machine: each program %.0f s beside two busy loops at normal priority, recorded" % loaded_s)
    print(" at its own sink latency; whole: the tone has no gap and no click.)")
print()
print("lumenharbor per thread over the same window (threads of one name summed):")
print(f"  {'thread':20}{'CPU s per minute':>18}{'wake-ups per s':>16}")
_, _, per_name = window_usage(threads_before, threads_after)
for name, thread in sorted(per_name.items(), key=lambda item: -item[1]["wakeups"]):
    print(f"  {name:20}{thread['cpu_s'] * 60.0 / play_s:>18.2f}{thread['wakeups'] / play_s:>16.1f}")
print()
print(f"Goals for lumenharbor (on {tray_name}):")
def verdict(ok):
    return "met" if ok else "NOT met"
median_first = statistics.median(first["lumenharbor"])
print(f"  first sound within {goal_first:.1f} s of the click (median): {median_first:.3f} s,"
      f" slowest {max(first['lumenharbor']):.3f} s -> {verdict(median_first <= goal_first)}")
print(f"  CPU per minute at most mpg123's: {cpu['lumenharbor']:.2f} s vs {cpu['mpg123']:.2f} s"
      f" -> {verdict(cpu['lumenharbor'] <= cpu['mpg123'])}")
print(f"  at most {goal_wakeups:.0f} wake-ups per second: {wakeups['lumenharbor']:.1f}"
      f" -> {verdict(wakeups['lumenharbor'] <= goal_wakeups)}")
print(f"  peak RSS at most {goal_rss:.0f} MB: {rss['lumenharbor']:.1f} MB"
      f" -> {verdict(rss['lumenharbor'] <= goal_rss)}")
print(f"    (resident at the end: {player_anon_mb:.1f} MB own memory,"
      f" {player_file_mb:.1f} MB pages of the program and its libraries)")
