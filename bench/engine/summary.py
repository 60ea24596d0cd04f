#!/usr/bin/env python3
"""The engine benchmark's table: usage and tone of each player, per-thread
figures of the engine, and the goals met or not.

Usage: summary.py FOLDER [LOADED_S]
FOLDER holds NAME.usage, NAME.tone and NAME.first for engine, mpg123 and
mpv, and engine-at-once.tone and .first; with LOADED_S (the loaded phase's
length per player) also NAME.loaded.
"""
import json
import math
import os
import statistics
import sys

folder = sys.argv[1]
loaded_s = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0
names = ("engine", "mpg123", "mpv")
# A loaded run counts as played through when the tone lasted this long of it
# (the engine's open and buffering, mpv's start, come first).
LOADED_START_ALLOWANCE_S = 5.0
def sound_of(tone):
    """Whole, gap and click counts of the sound phase."""
    return {
        "whole": tone["whole"],
        "gaps": len(tone.get("gaps", [])),
        "clicks": len(tone.get("clicks", [])),
    }


def first_of(name):
    """Seconds to the first audible sample over the starts: median, min,
    max (nan when a start stayed silent)."""
    lines = open(os.path.join(folder, name + ".first")).read().split()
    if not lines or "none" in lines:
        return {"first_s": math.nan, "first_min": math.nan, "first_max": math.nan, "first_n": len(lines)}
    values = [float(v) for v in lines]
    return {"first_s": statistics.median(values), "first_min": min(values), "first_max": max(values),
            "first_n": len(values)}


rows = {}
for name in names:
    usage = json.load(open(os.path.join(folder, name + ".usage")))
    tone = json.load(open(os.path.join(folder, name + ".tone")))
    per_min = 60.0 / usage["window_s"]
    rows[name] = {
        "cpu_min": usage["cpu_s"] * per_min,
        "server_cpu_min": usage["server_cpu_s"] * per_min,
        "wakeups_s": usage["wakeups"] / usage["window_s"],
        "server_wakeups_s": usage["server_wakeups"] / usage["window_s"],
        "rss_mb": usage["vmhwm_kb"] / 1024.0,
        "pss_mb": usage["pss_kb"] / 1024.0,
        **sound_of(tone),
        **first_of(name),
        "threads": usage["threads"],
        "window_s": usage["window_s"],
    }

print(f"{'player':<8} {'cpu_s/min':>10} {'server':>7} {'wakeups/s':>10} {'server':>7} "
      f"{'peak_rss_MB':>12} {'pss_MB':>7} {'first_s':>8}  whole (gaps, clicks)")
for name, r in rows.items():
    print(f"{name:<8} {r['cpu_min']:10.3f} {r['server_cpu_min']:7.3f} {r['wakeups_s']:10.1f} "
          f"{r['server_wakeups_s']:7.1f} {r['rss_mb']:12.1f} {r['pss_mb']:7.1f} {r['first_s']:8.3f}  "
          f"{'yes' if r['whole'] else 'no'} ({r['gaps']}, {r['clicks']})")
at_once = {**sound_of(json.load(open(os.path.join(folder, "engine-at-once.tone")))),
           **first_of("engine-at-once")}
print(f"{'engine, started at once':<40} first_s {at_once['first_s']:.3f}  "
      f"{'yes' if at_once['whole'] else 'no'} ({at_once['gaps']}, {at_once['clicks']})")
print("(cpu_s/min and wake-ups: the player's threads, and the sound server's, over the usage window;")
print(" engine: as the player plays it, after 75 % of the download buffer; started at once: as")
print(" mpg123 starts, on the first bytes; first_s: the median of the starts below)")
if loaded_s > 0:
    print()
    print(f"on a busy machine (two busy loops at normal priority), each player for {loaded_s:.0f} s:")
    for name in names:
        tone = json.load(open(os.path.join(folder, name + ".loaded")))
        rows[name]["loaded"] = {"sound_s": tone["sound_s"], **sound_of(tone)}
        r = rows[name]["loaded"]
        print(f"  {name:<8} {r['sound_s']:7.1f} s of sound, {r['gaps']} gaps, {r['clicks']} clicks: "
              f"{'whole' if r['whole'] else 'NOT whole'}")
print()
print("first audible sample, seconds from the start (median, min-max over the starts):")
for name, r in (*rows.items(), ("engine-at-once", at_once)):
    print(f"  {name:<16} {r['first_s']:.3f} ({r['first_min']:.3f}-{r['first_max']:.3f}, {r['first_n']} starts)")
print()
print("engine per thread:")
e = rows["engine"]
for name, t in sorted(e["threads"].items(), key=lambda item: -item[1]["cpu_s"]):
    print(f"  {name:<16} {t['cpu_s'] * 60.0 / e['window_s']:7.3f} cpu_s/min {t['wakeups'] / e['window_s']:7.1f} wake-ups/s")

m, v = rows["mpg123"], rows["mpv"]


def ratio(mine, theirs):
    """mine / theirs; None when theirs measured nothing (a window shorter than
    the clock's ticks)."""
    return mine / theirs if theirs > 0 else None


def ratio_goal(label, value, limit):
    if value is None:
        print(f"  {label}  n/a (nothing measured: the window is too short)")
    else:
        print(f"  {label}  {value:.2f}  (goal <= {limit:.2f}: {verdict(value <= limit)})")


cpu_ratio = ratio(e["cpu_min"], m["cpu_min"])
server_ratio = ratio(e["server_cpu_min"], m["server_cpu_min"])
rss_ratio = e["rss_mb"] / v["rss_mb"]
first_diff = e["first_s"] - m["first_s"]
def verdict(ok):
    return "met" if ok else "NOT met"
print()
print("goals (this run):")
ratio_goal("CPU per minute, engine / mpg123:      ", cpu_ratio, 0.5)
ratio_goal("server CPU for it, engine / mpg123:   ", server_ratio, 0.5)
print(f"  wake-ups per second, engine:            {e['wakeups_s']:.1f}  (goal <= 10: {verdict(e['wakeups_s'] <= 10)})")
print(f"  peak RSS, engine / mpv:                 {rss_ratio:.2f}  (goal < 1.00: {verdict(rss_ratio < 1.0)})")
at_once_diff = at_once["first_s"] - m["first_s"]
print(f"  first audio, engine at once - mpg123:   {at_once_diff:+.3f} s  (goal <= 0: {verdict(at_once_diff <= 0)};"
      " medians)")
if loaded_s > 0:
    loaded = e["loaded"]
    through = loaded["sound_s"] >= loaded_s - LOADED_START_ALLOWANCE_S
    print(f"  busy machine, engine: {loaded['sound_s']:.1f} of {loaded_s:.0f} s, {loaded['gaps']} gaps,"
          f" {loaded['clicks']} clicks  (goal: whole and played through: {verdict(loaded['whole'] and through)})")
print(f"  first audio, engine as the player plays it - mpg123: {first_diff:+.3f} s (the player's wait for")
print("    75 % of a 5 s download buffer, which carries it over a 1.5 s network freeze)")
