#!/usr/bin/env bash
# Stopping and quitting while the network keeps the player waiting:
# - a stop clicked during a reconnect, while an open is under way that then
#   succeeds (the station came back), is honoured: no playback, grey icon,
#   no more retries; a later click plays again;
# - Quit while an open waits on a server that accepts and never answers ends
#   promptly with status 0.
#
# Relays on other loopback addresses at port 8000 stand between player and
# station: one holds new connections for as long as the test says before
# passing them on, one never answers.
#
# Usage: interruptions.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
e2e_begin "${1:-}"

HOLDING_HOST=127.0.0.3
SILENT_HOST=127.0.0.4
STATION_OPEN_S=20
STAYS_STOPPED_S=5        # watched after the held open went through
QUIT_PROMPTLY_S=8        # Quit to exit, while the open would wait 30 s

# uid_path: the ping request the current listener's player sends.
uid_path() { echo "/ping/?ID=$(player_stored_uid)&PLATFORM=WIN"; }

e2e_listening_desk
gate="$RIG_DIR/hold-opens"
relay_start holding-relay "$HOLDING_HOST" --hold-while "$gate"
relay_start silent-relay "$SILENT_HOST" --silent
recording="$RIG_DIR/played.raw"
rig_record_start "$recording" || e2e_fail "the recorder does not run"
e2e_user listener

e2e_step "playing through a relay that can hold new connections"
start_player held "$HOLDING_HOST"
mark=$(trace_mark)
icon_click 1
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
icon_wait_colour "$E2E_UI_DEADLINE_S" yellow
sound_wait_onset "$STATION_OPEN_S" "$recording" 0 >/dev/null

e2e_step "the source breaks off; the reconnecting open is held; the source comes back"
touch "$gate"
mark=$(trace_mark)
rig_station_source_stop /256 || e2e_fail "could not stop the source"
trace_wait "$STATION_OPEN_S" "Sync lost. We need to reconnect" "$mark"
icon_wait_colour "$E2E_UI_DEADLINE_S" red
trace_wait "$E2E_UI_DEADLINE_S" "Creating stream" "$mark"
rig_station_source_start /256 || e2e_fail "could not restart the source"

e2e_step "a click stops while that open is under way; then the open succeeds"
mark=$(trace_mark)
icon_click 1
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Stopping playback" "clickOff"
(($(trace_count "Stream opened" "$mark") + $(trace_count "Can't open the url stream" "$mark") == 0)) \
  || e2e_fail "the held open ended before the relay let it through"
mark=$(trace_mark)
passed_on=$(relay_passed_on holding-relay)
pings=$(ping_count "$(uid_path)")
silence_mark=$(rig_record_mark "$recording")
rm -f "$gate"
relay_wait_passed_on "$E2E_UI_DEADLINE_S" holding-relay "$passed_on"
sleep "$STAYS_STOPPED_S"
for line in "Stream opened" "on_PlaybackStarts" "Starting prepuf timer" "Retry ping"; do
  (($(trace_count "$line" "$mark") == 0)) \
    || e2e_fail "after the stop the trace shows '$line': the stop was not honoured"
done
[[ $(icon_colour) == grey ]] || e2e_fail "after the stop the icon is $(icon_colour), not grey"
tooltip_wait "$E2E_UI_DEADLINE_S" "Radio.?Lumenharbor\.?FM" >/dev/null
(($(ping_count "$(uid_path)") == pings)) || e2e_fail "a ping went out after the stop"
onset=$(e2e_analyze onset "$recording" --start-byte "$silence_mark")
[[ $onset == none ]] || e2e_fail "sound $onset s into the time after the stop"

e2e_step "a new click plays again"
mark=$(trace_mark)
sound_mark=$(rig_record_mark "$recording")
icon_click 1
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
icon_wait_colour "$E2E_UI_DEADLINE_S" yellow
sound_wait_onset "$STATION_OPEN_S" "$recording" "$sound_mark" >/dev/null
quit_player

e2e_step "Quit while the open waits on a server that never answers"
start_player stuck "$SILENT_HOST"
mark=$(trace_mark)
icon_click 1
trace_wait "$E2E_UI_DEADLINE_S" "Creating stream" "$mark"
# The trace counts the seconds of the attempt; let it run a while.
trace_wait_match "$E2E_UI_DEADLINE_S" '^" 1\.[0-9]{3} Seconds of 30 "$' "$mark"
quit_player "$QUIT_PROMPTLY_S"
(($(trace_count "Stream opened") == 0)) || e2e_fail "a server that never answered gave an open stream"

e2e_pass
