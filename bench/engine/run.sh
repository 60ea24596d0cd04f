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
#   BENCH_FIRST_ROUNDS  starts per player for the first audible sample
#              (default 3; the table shows their median)
#   BENCH_LOADED_S  length of the loaded phase per player (default 600; 0
#              leaves the phase out)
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
#          the tone came out whole (no gap, no click); then once more for
#          the engine started at once ("engine-at-once": played as soon as
#          it is open, as mpg123 starts on the first bytes), sound phase
#          only: what the engine itself takes, without the player's wait
#   first  BENCH_FIRST_ROUNDS short starts of each, the sink's monitor
#          recorded: seconds from starting it to its first audible sample
#          (one start alone varies by a tenth of a second from run to run)
#   loaded BENCH_LOADED_S of each beside two busy loops, recorded at the
#          player's own sink latency (bench/loaded_tone.sh): whether the
#          tone came out whole on a busy machine (gaps, clicks)
# Needs port 8000 free (it starts its own Icecast2), ffmpeg, pulseaudio,
# mpg123 and mpv. The figures of a shared or busy machine are noisy.
set -euo pipefail
seconds=${1:-60}
build_dir=${2:-/tmp/lumenharbor-bench}
settle_s=${BENCH_SETTLE_S:-10}
sound_s=${BENCH_SOUND_S:-20}
first_rounds=${BENCH_FIRST_ROUNDS:-3}
loaded_s=${BENCH_LOADED_S:-600}
# Long enough for the engine's wait for 75 % of the download buffer.
first_round_s=6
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
  measure_sound "$name" "$@"
}

# recorded_run NAME SECONDS ANALYSIS COMMAND...: runs COMMAND under
# measure_process.py for SECONDS while the sink's monitor is recorded, and
# prints the recording's ANALYSIS (tone or onset) from the start on.
recorded_run() {
  local name=$1 seconds=$2 analysis=$3 recording="$RIG_DIR/$1.raw" mark
  shift 3
  rig_record_start "$recording"
  mark=$(rig_record_mark "$recording")
  python3 "$here/measure_process.py" "$seconds" "$@" >/dev/null 2>>"$RIG_DIR/$name.log"
  sleep 0.5
  rig_record_stop
  rig_analyze "$analysis" "$recording" --start-byte "$mark"
  rm -f "$recording"
  sleep 1
}

# measure_sound NAME COMMAND...: the sound phase alone; NAME.tone.
measure_sound() {
  local name=$1
  shift
  recorded_run "$name" "$sound_s" tone "$@" >"$RIG_DIR/$name.tone"
}

# measure_first NAME COMMAND...: first_rounds starts; the seconds to the
# first audible sample of each, one per line, in NAME.first ("none" when
# it stayed silent).
measure_first() {
  local name=$1 round
  shift
  : >"$RIG_DIR/$name.first"
  for ((round = 1; round <= first_rounds; round++)); do
    recorded_run "$name" "$first_round_s" onset "$@" >>"$RIG_DIR/$name.first"
  done
}

# measure_loaded NAME COMMAND...: the loaded phase; NAME.loaded.
measure_loaded() {
  local name=$1
  shift
  loaded_tone "$RIG_DIR/$name.raw" timeout --signal=TERM "$loaded_s" "$@" >"$RIG_DIR/$name.loaded" \
    2>>"$RIG_DIR/$name.log"
}

engine=("$bench" "$url" "$engine_budget_s")
mpg123=(mpg123 -q -o pulse "$url")
mpv=(env HOME="$RIG_DIR/mpv-home" mpv --no-config --no-video --ao=pulse --really-quiet "$url")

echo "each player: ${settle_s}s settle + ${seconds}s usage window, then ${sound_s}s recorded; station $url" >&2
echo "then ${first_rounds} starts of each for the first audible sample" >&2
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
measure engine "${engine[@]}"
measure_sound engine-at-once "${engine[@]}" --at-once
measure mpg123 "${mpg123[@]}"
measure mpv "${mpv[@]}"
measure_first engine "${engine[@]}"
measure_first engine-at-once "${engine[@]}" --at-once
measure_first mpg123 "${mpg123[@]}"
measure_first mpv "${mpv[@]}"
if ((loaded_s > 0)); then
  echo "then each player ${loaded_s}s beside $LOADED_BUSY_LOOPS busy loops" >&2
  measure_loaded engine "$bench" "$url" "$((loaded_s + 60))" # its own budget outlasts the time-out
  measure_loaded mpg123 "${mpg123[@]}"
  measure_loaded mpv "${mpv[@]}"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

python3 "$here/summary.py" "$RIG_DIR" "$loaded_s"
for name in engine engine-at-once mpg123 mpv; do
  if [[ -s $RIG_DIR/$name.log ]]; then
    echo "--- $name said:"
    head -n 5 "$RIG_DIR/$name.log"
  fi
done
