#!/usr/bin/env bash
# Engine benchmark: the local station's /256 mount (MP3 256 kbit/s, a 440 Hz
# tone) played through the engine as the player plays it, then through
# mpg123 and mpv, one after another in the same run, each into a PulseAudio
# null sink.
#
#   bench/engine/run.sh [SECONDS] [BUILD_DIR]
#
#   SECONDS    length of the usage window per player (default 60)
#   BUILD_DIR  a build tree of this repository; the benchmark program is
#              built there if it is missing (default /tmp/lumenharbor-bench)
#   BENCH_SETTLE_S  playing time before the usage window (default 10)
#   BENCH_SOUND_S   length of the sound phase per player (default 20)
#
# Each player is measured in two phases of its own:
#   usage  nothing records the sink (a low-latency recorder would wake the
#          sink, the server and every player every 10 ms): CPU seconds
#          (user + system, all threads) per minute of playing and wake-ups
#          (voluntary context switches) per second, of the player and of
#          the sound server, over the window after the settle time; per
#          thread for the engine; the player's own peak resident set
#          (VmHWM) and proportional set (PSS) at the end
#   sound  the sink's monitor is recorded: seconds from starting the player
#          to its first audible sample (for the engine this includes the
#          open and the wait for 75 % of the download buffer), and whether
#          the tone came out whole (no gap, no click)
# Needs port 8000 free (it starts its own Icecast2), ffmpeg, pulseaudio,
# mpg123 and mpv. The figures of a shared or busy machine are noisy.
set -euo pipefail
seconds=${1:-60}
build_dir=${2:-/tmp/lumenharbor-bench}
settle_s=${BENCH_SETTLE_S:-10}
sound_s=${BENCH_SOUND_S:-20}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
source "$repo/tests/support/rig.sh"

source "$here/bench_program.sh"
bench=$(engine_bench_program "$repo" "$build_dir")

rig_init
rig_pulse_start
rig_station_start
url="$RIG_STATION_URL/256"
pulse_pid=$(cat "$RIG_DIR/pids/pulse.pid")
mkdir -p "$RIG_DIR/mpv-home"
# The engine's program would end by itself after its budget; the measuring
# script stops every player with SIGTERM before that, after reading its memory.
engine_budget_s=$((settle_s + seconds + sound_s + 60))

# measure NAME COMMAND...: the usage phase, then the sound phase; figures
# in $RIG_DIR/NAME.usage and NAME.tone.
measure() {
  local name=$1
  shift
  python3 "$here/measure_process.py" --settle "$settle_s" --window "$seconds" --server-pid "$pulse_pid" \
    "$((settle_s + seconds))" "$@" >"$RIG_DIR/$name.usage" 2>"$RIG_DIR/$name.log"
  sleep 1
  local recording="$RIG_DIR/$name.raw"
  rig_record_start "$recording"
  local mark
  mark=$(rig_record_mark "$recording")
  python3 "$here/measure_process.py" "$sound_s" "$@" >/dev/null 2>>"$RIG_DIR/$name.log"
  sleep 0.5
  rig_record_stop
  rig_analyze tone "$recording" --start-byte "$mark" >"$RIG_DIR/$name.tone"
  rm -f "$recording"
  sleep 1
}

echo "each player: ${settle_s}s settle + ${seconds}s usage window, then ${sound_s}s recorded; station $url" >&2
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
measure engine "$bench" "$url" "$engine_budget_s"
measure mpg123 mpg123 -q -o pulse "$url"
measure mpv env HOME="$RIG_DIR/mpv-home" mpv --no-config --no-video --ao=pulse --really-quiet "$url"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

python3 - "$RIG_DIR" <<'PY'
import json
import os
import sys

folder = sys.argv[1]
names = ("engine", "mpg123", "mpv")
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
        "first_s": tone["onset_s"] if tone["onset_s"] is not None else float("nan"),
        "whole": tone["whole"],
        "gaps": len(tone.get("gaps", [])),
        "clicks": len(tone.get("clicks", [])),
        "threads": usage["threads"],
        "window_s": usage["window_s"],
    }

print(f"{'player':<8} {'cpu_s/min':>10} {'server':>7} {'wakeups/s':>10} {'server':>7} "
      f"{'peak_rss_MB':>12} {'pss_MB':>7} {'first_s':>8}  whole (gaps, clicks)")
for name, r in rows.items():
    print(f"{name:<8} {r['cpu_min']:10.3f} {r['server_cpu_min']:7.3f} {r['wakeups_s']:10.1f} "
          f"{r['server_wakeups_s']:7.1f} {r['rss_mb']:12.1f} {r['pss_mb']:7.1f} {r['first_s']:8.3f}  "
          f"{'yes' if r['whole'] else 'no'} ({r['gaps']}, {r['clicks']})")
print("(cpu_s/min and wake-ups: the player's threads, and the sound server's, over the usage window)")
print()
print("engine per thread:")
e = rows["engine"]
for name, t in sorted(e["threads"].items(), key=lambda item: -item[1]["cpu_s"]):
    print(f"  {name:<16} {t['cpu_s'] * 60.0 / e['window_s']:7.3f} cpu_s/min {t['wakeups'] / e['window_s']:7.1f} wake-ups/s")

m, v = rows["mpg123"], rows["mpv"]
cpu_ratio = e["cpu_min"] / m["cpu_min"]
server_ratio = e["server_cpu_min"] / m["server_cpu_min"]
rss_ratio = e["rss_mb"] / v["rss_mb"]
first_diff = e["first_s"] - m["first_s"]
def verdict(ok):
    return "met" if ok else "NOT met"
print()
print("goals (this run):")
print(f"  CPU per minute, engine / mpg123:        {cpu_ratio:.2f}  (goal <= 0.50: {verdict(cpu_ratio <= 0.5)})")
print(f"  server CPU for it, engine / mpg123:     {server_ratio:.2f}  (goal <= 0.50: {verdict(server_ratio <= 0.5)})")
print(f"  wake-ups per second, engine:            {e['wakeups_s']:.1f}  (goal <= 10: {verdict(e['wakeups_s'] <= 10)})")
print(f"  peak RSS, engine / mpv:                 {rss_ratio:.2f}  (goal < 1.00: {verdict(rss_ratio < 1.0)})")
print(f"  first audio, engine - mpg123:           {first_diff:+.3f} s  (goal <= 0: {verdict(first_diff <= 0)})")
PY
for name in engine mpg123 mpv; do
  if [[ -s $RIG_DIR/$name.log ]]; then
    echo "--- $name said:"
    head -n 5 "$RIG_DIR/$name.log"
  fi
done
