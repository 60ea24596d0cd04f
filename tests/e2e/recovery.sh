#!/usr/bin/env bash
# Recovering from opens that fail or hang, and a tray that keeps answering,
# against a local Icecast2 station playing a 440 Hz tone:
# - a stream that stalls after about 12 KB, then a station that answers 404
#   until it is back: the failed restart enters the reconnecting state (red
#   icon, "Connection lost: Reconnecting...", a new open about every 500 ms)
#   and the station plays again once it is back;
# - a stall restart against a server that accepts and never answers: the
#   tray menu opens at once and a click stops (grey icon, silence);
# - 40 quick clicks, 150-400 ms apart (seeded): the trace, the icon and the
#   sound agree on the final state, and one more click turns it over; the
#   player outlives it all without a sanitizer report;
# - the browser a web link starts gets the environment the player was given
#   (not the player's own GL setting).
#
# Relays on other loopback addresses at port 8000 stand between player and
# station for the first two.
#
# Usage: recovery.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
e2e_begin "${1:-}"

STALLING_HOST=127.0.0.5
HANGING_HOST=127.0.0.6
STALL_BYTES=12000        # what the first connection gets before it stalls
STATION_OPEN_S=20
RETRY_OPENS_WANTED=6     # opens counted while the station answers 404
# A restart that blocked the GUI thread held it for the whole connect time
# (30 s); sanitizer builds on a busy machine pause it for 1-2 s at most.
MENU_AT_ONCE_S=8         # right click to menu, while an open hangs (screen polling included)
LONGEST_TICK_GAP_S=5     # between the player's update ticks while an open hangs
SILENCE_S=3
TONE_SPAN_S=2
QUICK_CLICKS=40
QUICK_CLICK_MIN_MS=150
QUICK_CLICK_SPREAD_MS=251    # intervals of 150..400 ms
QUICK_CLICK_SEED=${RECOVERY_CLICK_SEED:-1216}

# expect_ticking MARK: the GUI thread's update tick, which traces the seconds
# of an open under way, never paused longer than LONGEST_TICK_GAP_S after MARK.
expect_ticking() {
  tail -n +"$(($1 + 1))" "$PLAYER_TRACE" | python3 "$E2E_LIB_DIR/tick_gaps.py" "$LONGEST_TICK_GAP_S" >&2 || e2e_fail "the tray did not answer while the restart hung"
}

# sound_wait_quiet FILE: wait until a whole second of the recording is silent.
_last_second_silent() {
  local start
  start=$(rig_record_mark "$1")
  sleep 1
  [[ $(e2e_analyze onset "$1" --start-byte "$start") == none ]]
}
sound_wait_quiet() {
  e2e_wait "$E2E_UI_DEADLINE_S" "the sound to stop" _last_second_silent "$1"
}

# last_line_of LINE: the number of the last trace line equal to LINE (0: none).
last_line_of() {
  local number
  number=$(trace_lines | grep -nFx -- "$1" | tail -n1 | cut -d: -f1)
  echo "${number:-0}"
}

# expect_state STATE WHAT: the tray, the trace and the sound agree on STATE.
expect_state() {
  if [[ $1 == playing ]]; then
    local start
    start=$(last_line_of "Starting playback")
    trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$start"
    icon_wait_colour "$E2E_UI_DEADLINE_S" yellow
    onset=$(sound_wait_onset "$STATION_OPEN_S" "$recording" "$sound_mark")
    e2e_log "   $2: playing, first sound $onset s after the last click"
    sound_expect_tone "$recording" "$TONE_SPAN_S" "$2"
  else
    icon_wait_colour "$E2E_UI_DEADLINE_S" grey
    sound_wait_quiet "$recording"
    sound_expect_silence "$recording" "$SILENCE_S" "$2"
    (($(trace_count "on_PlaybackStarts" "$(last_line_of "Stopping playback")") == 0)) \
      || e2e_fail "$2: an open was announced after the last stop"
    e2e_log "   $2: stopped, grey and silent"
  fi
}

recording="$RIG_DIR/played.raw"
e2e_listening_desk "$recording"
e2e_user listener

e2e_step "a stream that stalls, then a station that answers 404: reconnecting"
gone="$RIG_DIR/station-gone"
relay_start stalling-relay "$STALLING_HOST" --first-stall-after "$STALL_BYTES" \
  --not-found-while "$gone"
start_player stalling "$STALLING_HOST"
mark=$(trace_mark)
icon_click 1
relay_wait_passed_on "$STATION_OPEN_S" stalling-relay 0
touch "$gone"
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
trace_wait "$STATION_OPEN_S" "Sync lost. We need to reconnect" "$mark"
(($(trace_count "Starting prepuf timer" "$mark") > 0)) \
  || e2e_fail "the reconnect came before the stalled stream was buffered"
lost=$(last_line_of "Sync lost. We need to reconnect")
icon_wait_colour "$E2E_UI_DEADLINE_S" red
tooltip_wait "$E2E_UI_DEADLINE_S" "Connection.?lost.?.?Reconnecting" >/dev/null
trace_wait_count "$STATION_OPEN_S" "Creating stream" "$RETRY_OPENS_WANTED" "$lost"
expect_trace_rhythm "Creating stream" "$lost" 0.75 "reconnecting opens"
not_found=$(grep -c ' notfound ' "$RIG_DIR/stalling-relay-events.txt")
((not_found >= RETRY_OPENS_WANTED)) || e2e_fail "only $not_found opens met the 404"
[[ $(icon_colour) == red ]] || e2e_fail "the icon left red while the station answers 404"

e2e_step "the station is back: yellow icon, the tone"
mark=$(trace_mark)
sound_mark=$(rig_record_mark "$recording")
rm -f "$gone"
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
icon_wait_colour "$E2E_UI_DEADLINE_S" yellow
onset=$(sound_wait_onset "$STATION_OPEN_S" "$recording" "$sound_mark")
e2e_log "   first sound $onset s after the station was back ($not_found opens met the 404)"
sound_expect_tone "$recording" "$TONE_SPAN_S" "after the station was back"
quit_player

e2e_step "a stall restart against a server that never answers: menu and stop at once"
hangs="$RIG_DIR/server-hangs"
relay_start hanging-relay "$HANGING_HOST" --first-stall-after "$STALL_BYTES" --silent-while "$hangs"
start_player hanging "$HANGING_HOST"
mark=$(trace_mark)
icon_click 1
relay_wait_passed_on "$STATION_OPEN_S" hanging-relay 0
touch "$hangs"
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
trace_wait_count "$STATION_OPEN_S" "Creating stream" 2 "$mark"
restart=$(last_line_of "Creating stream")
trace_wait_match "$E2E_UI_DEADLINE_S" '^" 1\.[0-9]{3} Seconds of 30 "$' "$restart"
pointer_away
started=$(date +%s%N)
icon_click 3
e2e_wait "$MENU_AT_ONCE_S" "the menu while the restart hangs" _x_has_window_of_type POPUP_MENU
e2e_log "   the menu opened $(e2e_seconds_since "$started") s after the right click"
xdotool key Escape >/dev/null 2>&1
e2e_wait "$E2E_UI_DEADLINE_S" "the menu to close" _x_has_no_window_of_type POPUP_MENU
mark=$(trace_mark)
started=$(date +%s%N)
icon_click 1
trace_wait "$MENU_AT_ONCE_S" "clickOff" "$mark"
icon_wait_colour "$E2E_UI_DEADLINE_S" grey
e2e_log "   grey $(e2e_seconds_since "$started") s after the click"
(($(trace_count "Stream opened" "$restart") + $(trace_count "Can't open the url stream" "$restart") == 0)) \
  || e2e_fail "the restart ended before the stop: nothing was tested"
expect_ticking "$restart"
sound_wait_quiet "$recording"
sound_expect_silence "$recording" "$SILENCE_S" "after the stop during the hanging restart"
(($(trace_count "on_PlaybackStarts" "$mark") == 0)) || e2e_fail "playback announced after the stop"
quit_player

e2e_step "$QUICK_CLICKS quick clicks (seed $QUICK_CLICK_SEED)"
browser_dir="$RIG_DIR/browser"
mkdir -p "$browser_dir"
printf '#!/bin/sh\nenv >"%s/environment.part" && mv "%s/environment.part" "%s/environment"\n' \
  "$browser_dir" "$browser_dir" "$browser_dir" >"$browser_dir/xdg-open"
chmod +x "$browser_dir/xdg-open"
start_player clicker 127.0.0.1 PATH="$browser_dir:$PATH"
read -r cx cy <<<"$(icon_centre)"
xdotool mousemove "$cx" "$cy" >/dev/null 2>&1
RANDOM=$QUICK_CLICK_SEED
next_ns=$(date +%s%N)
for ((i = 0; i < QUICK_CLICKS; i++)); do
  xdotool click 1 || e2e_fail "xdotool click failed"
  next_ns=$((next_ns + (QUICK_CLICK_MIN_MS + RANDOM % QUICK_CLICK_SPREAD_MS) * 1000000))
  e2e_sleep_until "$next_ns"
done
player_alive || e2e_fail "the player died during the quick clicks"
# The menu comes up after every click before it was handled. Clicks closer
# than the double-click time reach the player as double clicks, which do
# nothing, as for a person clicking that fast.
menu_open
xdotool key Escape >/dev/null 2>&1
e2e_wait "$E2E_UI_DEADLINE_S" "the menu to close" _x_has_no_window_of_type POPUP_MENU
sound_mark=$(rig_record_mark "$recording")
e2e_log "   $(trace_count "Tray icon leftclicked") of $QUICK_CLICKS clicks came as single clicks"
last=$(trace_lines | grep -E '^(Starting|Stopping) playback$' | tail -n1)
final=stopped
[[ $last == "Starting playback" ]] && final=playing
e2e_log "   $(trace_count "Starting playback") starts, $(trace_count "Stopping playback") stops"
expect_state "$final" "after the quick clicks"

e2e_step "one more click turns it over"
sound_mark=$(rig_record_mark "$recording")
mark=$(trace_mark)
icon_click 1
trace_wait "$E2E_UI_DEADLINE_S" "Tray icon leftclicked" "$mark"
if [[ $final == playing ]]; then
  expect_state stopped "after one more click"
else
  expect_state playing "after one more click"
fi

e2e_step "a web link's browser gets the environment the player was given"
menu_choose 'Lumenharbor\.?FM'
e2e_wait "$E2E_UI_DEADLINE_S" "the browser to start" test -s "$browser_dir/environment"
grep -q '^PATH=' "$browser_dir/environment" || e2e_fail "the browser's environment was not recorded"
! grep -q '^QT_XCB_GL_INTEGRATION=' "$browser_dir/environment" \
  || e2e_fail "the browser inherited the player's QT_XCB_GL_INTEGRATION"
quit_player

e2e_pass
