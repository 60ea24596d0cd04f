#!/usr/bin/env bash
# Engine benchmark: the local station's /256 mount (MP3 256 kbit/s, a 440 Hz
# tone) played through the engine as the player plays it, then through
# mpg123 and mpv, one after another in the same run, each into a PulseAudio
# null sink whose monitor is recorded.
#
#   bench/engine/run.sh [SECONDS] [BUILD_DIR]
#
#   SECONDS    wall-clock time each player gets from its start (default 60)
#   BUILD_DIR  a build tree of this repository; the benchmark program is
#              built there if it is missing (default /tmp/lumenharbor-bench)
#
# Needs port 8000 free (it starts its own Icecast2), ffmpeg, pulseaudio,
# mpg123 and mpv. For each player it prints:
#   cpu_s/min    CPU seconds (user + system) per minute of sound heard
#   peak_rss_MB  peak resident memory of the player's process
#   first_s      seconds from starting the player to its first audible sample
#                in the recording (for the engine this includes the open
#                and the wait for 75 % of the download buffer)
# and the goals as ratios: engine CPU per minute at most half of mpg123's,
# engine peak RSS below mpv's, engine first audio no later than mpg123's.
set -euo pipefail
seconds=${1:-60}
build_dir=${2:-/tmp/lumenharbor-bench}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
source "$repo/tests/support/rig.sh"

bench="$build_dir/bench/engine/lumenaudio_engine_bench"
if [[ ! -x $bench ]]; then
  echo "building the benchmark program in $build_dir ..." >&2
  cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" --target lumenaudio_engine_bench -j2 >/dev/null
fi

rig_init
rig_pulse_start
rig_station_start
url="$RIG_STATION_URL/256"
mkdir -p "$RIG_DIR/mpv-home"

# measure NAME COMMAND...: play, record, and collect the figures in $RIG_DIR/NAME.*
measure() {
  local name=$1
  shift
  local recording="$RIG_DIR/$name.raw"
  rig_record_start "$recording"
  local mark
  mark=$(rig_record_mark "$recording")
  python3 "$here/measure_process.py" "$seconds" "$@" >"$RIG_DIR/$name.usage" 2>"$RIG_DIR/$name.log"
  sleep 0.5
  rig_record_stop
  rig_analyze tone "$recording" --start-byte "$mark" >"$RIG_DIR/$name.tone"
  rm -f "$recording"
  sleep 1
}

echo "playing $url for ${seconds}s with each player ..." >&2
measure engine "$bench" "$url" "$seconds"
measure mpg123 mpg123 -q -o pulse "$url"
measure mpv env HOME="$RIG_DIR/mpv-home" mpv --no-config --no-video --ao=pulse --really-quiet "$url"

python3 - "$RIG_DIR" <<'PY'
import json
import os
import sys

folder = sys.argv[1]
rows = {}
for name in ("engine", "mpg123", "mpv"):
    usage = json.load(open(os.path.join(folder, name + ".usage")))
    tone = json.load(open(os.path.join(folder, name + ".tone")))
    played_s = tone["sound_s"]
    rows[name] = {
        "cpu_s": usage["cpu_s"],
        "played_s": played_s,
        "cpu_per_min": usage["cpu_s"] / (played_s / 60.0) if played_s > 0 else float("nan"),
        "rss_mb": usage["max_rss_kb"] / 1024.0,
        "first_s": tone["onset_s"] if tone["onset_s"] is not None else float("nan"),
        "whole": tone["whole"],
    }

print(f"{'player':<8} {'cpu_s':>7} {'played_s':>9} {'cpu_s/min':>10} {'peak_rss_MB':>12} {'first_s':>8}  whole")
for name, r in rows.items():
    print(f"{name:<8} {r['cpu_s']:7.2f} {r['played_s']:9.1f} {r['cpu_per_min']:10.3f} "
          f"{r['rss_mb']:12.1f} {r['first_s']:8.3f}  {'yes' if r['whole'] else 'no'}")

e, m, v = rows["engine"], rows["mpg123"], rows["mpv"]
cpu_ratio = e["cpu_per_min"] / m["cpu_per_min"]
rss_ratio = e["rss_mb"] / v["rss_mb"]
first_diff = e["first_s"] - m["first_s"]
print()
print("goals (this run):")
print(f"  CPU per minute, engine / mpg123: {cpu_ratio:.2f}  (goal <= 0.50: {'met' if cpu_ratio <= 0.5 else 'NOT met'})")
print(f"  peak RSS, engine / mpv:          {rss_ratio:.2f}  (goal < 1.00: {'met' if rss_ratio < 1.0 else 'NOT met'})")
print(f"  first audio, engine - mpg123:    {first_diff:+.3f} s  (goal <= 0: {'met' if first_diff <= 0 else 'NOT met'})")
PY
for name in engine mpg123 mpv; do
  if [[ -s $RIG_DIR/$name.log ]]; then
    echo "--- $name said:"
    head -n 5 "$RIG_DIR/$name.log"
  fi
done
