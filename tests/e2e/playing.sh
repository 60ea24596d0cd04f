#!/usr/bin/env bash
# The road of one listening session, as a person meets it, against a local
# Icecast2 station playing a 440 Hz tone: a click starts the station (trace,
# buffering, listener ping, yellow icon, the title in the tooltip, the tone
# in the sound sink); a title change reaches the tooltip; the station's
# source breaks off (red icon, "Connection lost: Reconnecting...", a retry
# every 500 ms, no pings) and comes back (yellow icon, a ping, the tone); a
# click stops (grey icon, "Radio Lumenharbor.FM", silence); Quit exits 0.
#
# Usage: playing.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
e2e_begin "${1:-}"

FIRST_TITLE="Harbor Lights - Opening Tone"
SECOND_TITLE="Quiet Current - Second Tone"
STOPPED_TOOLTIP="Radio Lumenharbor.FM"
LOST_TOOLTIP="Connection lost: Reconnecting..."
STATION_OPEN_S=15        # click to title, and a restarted source to playing
SOUND_S=10               # from playing to sound in the sink
TITLE_CHANGE_S=10        # admin update to the new title in the trace
RETRY_TICKS_WANTED=6     # reconnect ticks looked at before the source returns
TONE_SPAN_S=3            # length of each tone check

# expect_one_ping_per_open: every open the player announced sent one ping,
# and every ping it logged (the minute pings of a long run among them)
# reached the ping server.
expect_one_ping_per_open() {
  local opens logged
  opens=$(trace_count "on_PlaybackStarts")
  logged=$(trace_lines | grep -c '^Pinging radio: ')
  ((logged >= opens)) || e2e_fail "$opens opens logged only $logged pings"
  (($(trace_lines | grep -B1 '^Pinging radio: ' | grep -cFx "on_PlaybackStarts") == opens)) \
    || e2e_fail "not every one of the $opens opens pinged at once"
  expect_pings_logged "$ping_path"
}

e2e_listening_desk
rig_station_set_title /256 "$FIRST_TITLE" || e2e_fail "could not set the first title"
recording="$RIG_DIR/played.raw"
rig_record_start "$recording" || e2e_fail "the recorder does not run"

e2e_step "first start of a new listener"
e2e_user listener
start_player player 127.0.0.1
uid=$(player_stored_uid)
[[ $uid =~ ^[A-Z]{20}$ ]] || e2e_fail "no 20-letter identifier stored: '$uid'"
ping_path="/ping/?ID=$uid&PLATFORM=WIN"
[[ $(icon_colour) == grey ]] || e2e_fail "the icon is not grey before the click"

e2e_step "click: open, ping, buffering, title, yellow icon, tone"
mark=$(trace_mark)
sound_mark=$(rig_record_mark "$recording")
icon_click 1
trace_wait "$STATION_OPEN_S" "Updating track info:  \"$FIRST_TITLE\"" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Starting playback" "Creating stream" \
  "Stream opened" "on_PlaybackStarts" "Pinging radio:  \"http://$PING_HOST$ping_path\""
# The update tick and the relayed open are two events of the GUI thread:
# prebuffering may start before or after the tray hears of the open.
trace_expect_in_order_after "$mark" "Stream opened" "Starting prepuf timer"
progress=$(trace_lines | tail -n +"$((mark + 1))" | sed -n 's/^Buffering progress:  \([0-9]*\)$/\1/p')
[[ -n $progress ]] || e2e_fail "no \"Buffering progress: \" line before the title"
(($(tail -n1 <<<"$progress") > 750)) \
  || e2e_fail "playback started at buffering progress $(tail -n1 <<<"$progress"), not above 750"
ping_wait "$E2E_UI_DEADLINE_S" "$ping_path" 0
icon_wait_colour "$E2E_UI_DEADLINE_S" yellow
onset=$(sound_wait_onset "$SOUND_S" "$recording" "$sound_mark")
e2e_log "   first audible sample $onset s after the click"
sound_expect_tone "$recording" "$TONE_SPAN_S" "after the click"
tooltip_wait "$E2E_UI_DEADLINE_S" "Harbor.?Lights.?-.?Opening.?Tone" >/dev/null
expect_one_ping_per_open

e2e_step "a title change through the station's admin reaches trace and tooltip"
mark=$(trace_mark)
sound_mark=$(rig_record_mark "$recording")
rig_station_set_title /256 "$SECOND_TITLE" || e2e_fail "could not change the title"
trace_wait "$TITLE_CHANGE_S" "Updating track info:  \"$SECOND_TITLE\"" "$mark"
tooltip_wait "$E2E_UI_DEADLINE_S" "Quiet.?Current.?-.?Second.?Tone" >/dev/null
# The metadata block sits in the stream where the title changed: the sound
# around it must not break.
sleep 1
sound_expect_tone_since "$recording" "$sound_mark" "across the title change"

e2e_step "the source breaks off: red icon, \"$LOST_TOOLTIP\", retries every 500 ms, no pings"
mark=$(trace_mark)
rig_station_source_stop /256 || e2e_fail "could not stop the source"
trace_wait "$STATION_OPEN_S" "Sync lost. We need to reconnect" "$mark"
trace_expect_in_order_after "$mark" "EndSync" "on_SyncLost" "Sync lost. We need to reconnect"
# The sound held ahead plays out before the stream ends, and the minute ping
# may come while it does: the player is reconnecting from the loss on.
lost=$(trace_mark_of "Sync lost. We need to reconnect" "$mark")
icon_wait_colour "$E2E_UI_DEADLINE_S" red
tooltip_wait "$E2E_UI_DEADLINE_S" "Connection.?lost.?.?Reconnecting" >/dev/null
trace_wait_count "$E2E_UI_DEADLINE_S" "Retry ping" "$RETRY_TICKS_WANTED" "$mark"
expect_trace_rhythm "Retry ping" "$mark" 0.65 "reconnect ticks"
(($(trace_lines | tail -n +"$((lost + 1))" | grep -c '^Pinging radio: ') == 0)) \
  || e2e_fail "the player pinged while reconnecting"
pings_before=$(ping_count "$ping_path")
((pings_before == $(trace_lines | grep -c '^Pinging radio: '))) \
  || e2e_fail "the ping server got a ping while reconnecting"
[[ $(icon_colour) == red ]] || e2e_fail "the icon left red while the source is away"
sound_mark=$(rig_record_mark "$recording")

e2e_step "the source returns: yellow icon, a ping, the tone"
mark=$(trace_mark)
rig_station_source_start /256 || e2e_fail "could not restart the source"
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
ping_wait "$E2E_UI_DEADLINE_S" "$ping_path" "$pings_before"
icon_wait_colour "$E2E_UI_DEADLINE_S" yellow
sound_wait_onset "$STATION_OPEN_S" "$recording" "$sound_mark" >/dev/null
sound_expect_tone "$recording" "$TONE_SPAN_S" "after the source returned"
expect_one_ping_per_open
retries=$(trace_count "Retry ping")

e2e_step "a click stops: grey icon, \"$STOPPED_TOOLTIP\", silence"
mark=$(trace_mark)
pings_before=$(ping_count "$ping_path")
icon_click 1
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Stopping playback" "clickOff"
icon_wait_colour "$E2E_UI_DEADLINE_S" grey
tooltip_wait "$E2E_UI_DEADLINE_S" "Radio.?Lumenharbor\.?FM" >/dev/null
sound_expect_silence "$recording" 2 "after the stop"
(($(trace_count "Retry ping") == retries)) || e2e_fail "reconnect ticks went on after the stop"
(($(ping_count "$ping_path") == pings_before)) || e2e_fail "a ping went out after the stop"

e2e_step "Quit exits 0"
quit_player

e2e_pass
