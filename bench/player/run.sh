#!/usr/bin/env bash
# Whole-program benchmark: the tray player as a person uses it, next to
# mpg123 and mpv, on the same local station in the same run.
#
#   bench/player/run.sh [BUILD_DIR]    (or LUMENHARBOR_BUILD_DIR; default build/)
#
#   BENCH_ROUNDS   click-to-sound measurements per program (default 5)
#   BENCH_PLAY_S   seconds of playing over which CPU is measured (default 60)
#   BENCH_LOADED_S seconds each program plays on a busy machine (default
#                  600; 0 leaves that phase out)
#   BENCH_TRAY     xembed (default): a tray that docks the icon's window, where
#                  Qt draws the tooltip, menu and first-run balloon in the
#                  player's own process; sni: a StatusNotifier tray (XFCE's
#                  panel; GNOME's and KDE's trays are of this kind), which
#                  draws them itself and shows the balloon as a notification
#
# Runs on its own rig: Icecast2 on 127.0.0.1:8000 (port 8000 must be free)
# with /256 (MP3 256 kbit/s 44.1 kHz stereo, a 440 Hz tone), a PulseAudio
# null sink whose monitor is recorded, and Xvfb with a tray (BENCH_TRAY).
# The player starts for the first time, as a new listener. Prints:
#   first sound  seconds from the click on the running player's tray icon
#                (for mpg123 and mpv: from starting the process) to the first
#                audible sample in the recording; the recorder runs and
#                receives before the click, so the sink is awake
#   CPU          CPU seconds (user + system, all threads) per minute of
#                playing, each program playing alone on the sink in a window
#                of its own with no recorder attached (a low-latency recorder
#                wakes the sink and every player every 10 ms); and the sound
#                server's over the same window
#   wake-ups     voluntary context switches per second over all threads,
#                over the same window, and the server's; for lumenharbor
#                also per thread (threads of one name summed)
#   peak RSS     the process's own peak resident set (VmHWM) at the end,
#                and its proportional set (PSS)
#   busy machine each program playing BENCH_LOADED_S beside two busy loops,
#                recorded at its own sink latency (bench/loaded_tone.sh):
#                seconds of sound, gaps and clicks, whole or not
# and the player's goals: first sound within 0.3 s of the click (median),
# CPU per minute at most mpg123's, at most 35 wake-ups per second, peak RSS
# at most 35 MB. Use a plain (not sanitizer) build.
set -u

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO_DIR="$(cd "$HERE/../.." && pwd)"
BUILD_DIR="${1:-${LUMENHARBOR_BUILD_DIR:-$REPO_DIR/build}}"
PLAYER="$BUILD_DIR/src/lumenharbor"
ROUNDS=${BENCH_ROUNDS:-5}
PLAY_S=${BENCH_PLAY_S:-60}
LOADED_S=${BENCH_LOADED_S:-600}
TRAY=${BENCH_TRAY:-xembed}
SETTLE_S=5               # playing time left out before the CPU window
QUIET_S=1.5              # silence between two rounds
FIRST_SOUND_LIMIT_S=15   # a round without sound by then has failed
GOAL_FIRST_SOUND_S=0.3
GOAL_WAKEUPS_PER_S=35
GOAL_PEAK_RSS_MB=35

say() { printf 'bench: %s\n' "$*" >&2; }

[[ -x $PLAYER ]] || { say "no player at $PLAYER; build first"; exit 1; }
for tool in mpg123 mpv; do
  command -v "$tool" >/dev/null || { say "$tool is missing: scripts/install-deps.sh bench"; exit 1; }
done

source "$REPO_DIR/tests/e2e/lib/e2e.sh"
source "$REPO_DIR/tests/e2e/lib/sni.sh"
source "$REPO_DIR/bench/loaded_tone.sh"
e2e_begin "$PLAYER"
rig_pulse_start || e2e_fail "no sound server"
case $TRAY in
  xembed) rig_x_start || e2e_fail "no virtual desktop" ;;
  sni) sni_desk_start ;;
  *) say "BENCH_TRAY is xembed or sni, not '$TRAY'"; exit 1 ;;
esac
rig_station_start || e2e_fail "no station (is port 8000 taken?)"
ping_server_start
URL="$RIG_STATION_URL/256"
MPV_HOME="$RIG_DIR/mpv-home"
mkdir -p "$MPV_HOME"
RECORDING="$RIG_DIR/bench.raw"
rig_record_start "$RECORDING" || e2e_fail "the recorder does not run"
PEERS=()
rig_on_exit 'for pid in "${PEERS[@]}"; do kill -TERM "$pid" 2>/dev/null; done'

now_ns() { date +%s%N; }

# sound_delay MARK MARK_NS CAUSE_NS: seconds from CAUSE_NS to the first
# audible sample after byte MARK, which was read at MARK_NS. The cause (a
# click, a process start) is issued right after the mark is read; the few
# milliseconds that xdotool or the fork take count against the program.
sound_delay() {
  local onset
  onset=$(sound_wait_onset "$FIRST_SOUND_LIMIT_S" "$RECORDING" "$1")
  awk -v onset="$onset" -v lag_ns="$(($3 - $2))" 'BEGIN { printf "%.3f\n", onset - lag_ns / 1e9 }'
}

# peer_start NAME COMMAND...: start a peer player straight from this shell
# (no wrapper, so its start costs what it costs); sets PEER_PID.
peer_start() {
  local name=$1
  shift
  HOME="$MPV_HOME" "$@" >"$RIG_DIR/logs/$name.log" 2>&1 &
  PEER_PID=$!
  PEERS+=("$PEER_PID")
}

peer_stop() {
  kill -TERM "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

mpg123_command() { echo mpg123 -q -o pulse "$URL"; }
mpv_command() { echo mpv --no-config --no-video --really-quiet --ao=pulse "$URL"; }

# peer_play NAME: start the peer NAME (mpg123 or mpv) on the station; sets
# PEER_PID.
peer_play() {
  local command
  read -ra command <<<"$("${1}_command")"
  peer_start "$1" "${command[@]}"
}

# click_until LINE: click where the pointer rests (the player's icon) and
# wait for the player's trace to say LINE.
click_until() {
  local lines
  lines=$(trace_mark)
  xdotool click 1
  trace_wait "$E2E_UI_DEADLINE_S" "$1" "$lines"
}

# pointer_on_icon: the pointer rests on the player's icon, so that each
# later "xdotool click 1" is a click on it.
pointer_on_icon() {
  local cx cy
  if [[ $TRAY == sni ]]; then
    read -r cx cy <<<"$(sni_icon_centre)"
  else
    read -r cx cy <<<"$(icon_centre)"
  fi
  xdotool mousemove "$cx" "$cy"
  sleep 0.5
}

# first_sound_player: click the running player's icon ROUNDS times (start,
# then stop); leaves the delays in FIRST_SOUND.
first_sound_player() {
  local round mark mark_ns
  FIRST_SOUND=()
  pointer_on_icon
  for ((round = 1; round <= ROUNDS; round++)); do
    sleep "$QUIET_S"
    mark=$(rig_record_mark "$RECORDING")
    mark_ns=$(now_ns)
    xdotool click 1
    FIRST_SOUND+=("$(sound_delay "$mark" "$mark_ns" "$mark_ns")")
    sleep 1
    click_until "Stopping playback"
  done
}

# first_sound_peer NAME: start and stop the peer ROUNDS times; leaves the
# delays in FIRST_SOUND.
first_sound_peer() {
  local round mark mark_ns
  FIRST_SOUND=()
  for ((round = 1; round <= ROUNDS; round++)); do
    sleep "$QUIET_S"
    mark=$(rig_record_mark "$RECORDING")
    mark_ns=$(now_ns)
    peer_play "$1"
    FIRST_SOUND+=("$(sound_delay "$mark" "$mark_ns" "$mark_ns")")
    sleep 1
    peer_stop "$PEER_PID"
  done
}

usage_of() { python3 "$HERE/proc_usage.py" "$1" || e2e_fail "process $1 has gone"; }

say "station $URL; $ROUNDS rounds of click to sound per program; the player on a $TRAY tray"
e2e_user bench
player_start player LUMENHARBOR_STATION_HOST=127.0.0.1 LUMENHARBOR_PING_HOST="$PING_HOST"
trace_wait "$E2E_START_DEADLINE_S" "clickOff"
if [[ $TRAY == sni ]]; then
  sni_item_wait "$E2E_UI_DEADLINE_S"
  sni_wait_notification "$E2E_UI_DEADLINE_S" # the first-run greeting
else
  icon_wait "$E2E_UI_DEADLINE_S"
fi
first_sound_player
first_player=${FIRST_SOUND[*]}
first_sound_peer mpg123
first_mpg123=${FIRST_SOUND[*]}
first_sound_peer mpv
first_mpv=${FIRST_SOUND[*]}

rig_record_stop
PULSE_PID=$(cat "$RIG_DIR/pids/pulse.pid")

# measure_window NAME PID: after SETTLE_S of playing, the program's and the
# sound server's usage over PLAY_S, into $RIG_DIR/NAME.window (usage_of's
# six fields at the start and at the end, then the server's at both); for
# lumenharbor also per thread.
measure_window() {
  local name=$1 pid=$2 before server_before
  sleep "$SETTLE_S"
  before=$(usage_of "$pid")
  server_before=$(usage_of "$PULSE_PID")
  [[ $name == lumenharbor ]] && python3 "$HERE/proc_usage.py" --threads "$pid" >"$RIG_DIR/player_threads_before.json"
  sleep "$PLAY_S"
  [[ $name == lumenharbor ]] && python3 "$HERE/proc_usage.py" --threads "$pid" >"$RIG_DIR/player_threads_after.json"
  echo "$before $(usage_of "$pid") $server_before $(usage_of "$PULSE_PID")" >"$RIG_DIR/$name.window"
}

# Each program plays alone on the sink: what the sink does for one player
# (a player asking for a short latency makes it wake often, and with it
# every other player's stream) stays out of the others' figures.
say "each program playing alone, nothing recording; CPU measured over ${PLAY_S} s each"
pointer_on_icon
click_until "on_PlaybackStarts"
measure_window lumenharbor "$PLAYER_PID"
(($(trace_count "EndSync") == 0)) || say "note: the player lost the stream during the CPU window"
click_until "Stopping playback"
for peer in mpg123 mpv; do
  peer_play "$peer"
  measure_window "$peer" "$PEER_PID"
  peer_stop "$PEER_PID"
done

# player_plays_for SECONDS: a click on the player's icon starts the station,
# a second one stops it SECONDS later.
player_plays_for() {
  click_until "on_PlaybackStarts"
  sleep "$1"
  click_until "Stopping playback"
}

# peer_plays_for NAME SECONDS
peer_plays_for() {
  peer_play "$1"
  sleep "$2"
  peer_stop "$PEER_PID"
}

if ((LOADED_S > 0)); then
  say "each program playing ${LOADED_S} s beside $LOADED_BUSY_LOOPS busy loops, recorded at its own latency"
  pointer_on_icon
  loaded_tone "$RIG_DIR/loaded.raw" player_plays_for "$LOADED_S" >"$RIG_DIR/lumenharbor.loaded"
  for peer in mpg123 mpv; do
    loaded_tone "$RIG_DIR/loaded.raw" peer_plays_for "$peer" "$LOADED_S" >"$RIG_DIR/$peer.loaded"
  done
fi
if [[ $TRAY == sni ]]; then
  sni_quit_from_menu
else
  menu_choose Quit
  player_wait_exit "$E2E_EXIT_DEADLINE_S"
fi
e2e_pass

python3 "$HERE/report.py" "$TRAY" "$PLAY_S" "$GOAL_FIRST_SOUND_S" "$GOAL_PEAK_RSS_MB" "$GOAL_WAKEUPS_PER_S" "$RIG_DIR" \
  "$first_player" "$first_mpg123" "$first_mpv" "$LOADED_S"
