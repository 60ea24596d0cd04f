#!/usr/bin/env bash
# Dropouts on a busy machine: the local station's /256 mount (MP3 256 kbit/s,
# a 440 Hz tone) played through the engine as the player plays it, then
# through mpg123 and mpv, one after another in the same run, each for
# SECONDS while two busy loops keep the cores busy. The recorder asks for
# a 1 s latency, so the sink runs at the player's own latency, as on a
# listener's machine where nothing else plays. Prints each player's
# recorded tone: seconds of sound, gaps, clicks, whole or not.
#
#   bench/engine/under_load.sh [SECONDS] [BUILD_DIR]
#
#   SECONDS    playing time per player (default 600)
#   BUILD_DIR  as for run.sh (default /tmp/lumenharbor-bench)
#   BENCH_PLAYERS  which of them play (default "engine mpg123 mpv")
# Needs port 8000 free, ffmpeg, pulseaudio, mpg123 and mpv.
set -euo pipefail
seconds=${1:-600}
build_dir=${2:-/tmp/lumenharbor-bench}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
source "$repo/tests/support/rig.sh"

source "$here/../loaded_tone.sh"
source "$here/bench_program.sh"
bench=$(engine_bench_program "$repo" "$build_dir")

rig_init
rig_pulse_start
rig_station_start
url="$RIG_STATION_URL/256"
mkdir -p "$RIG_DIR/mpv-home"

for_seconds() { timeout --signal=TERM "$seconds" "$@" 2>/dev/null; }

# play NAME COMMAND...: COMMAND for $seconds beside the busy loops, recorded.
play() {
  local name=$1
  shift
  printf '%-7s %s\n' "$name" "$(loaded_tone "$RIG_DIR/$name.raw" for_seconds "$@")"
}

echo "each player ${seconds}s beside $LOADED_BUSY_LOOPS busy loops, the recorder at ${LOADED_RECORDER_LATENCY_MS} ms; station $url" >&2
for player in ${BENCH_PLAYERS:-engine mpg123 mpv}; do
  case $player in
  engine) play engine "$bench" "$url" "$((seconds + 60))" ;; # its own budget outlasts the timeout
  mpg123) play mpg123 mpg123 -q -o pulse "$url" ;;
  mpv) play mpv env HOME="$RIG_DIR/mpv-home" mpv --no-config --no-video --ao=pulse --really-quiet "$url" ;;
  *) echo "unknown player: $player" >&2 ;;
  esac
done
