#!/usr/bin/env bash
# The Windows program as a listener meets it, run by Wine on the rig's
# virtual desktop (Xvfb with trayer), Wine's winepulse playing into the
# recorded null sink, against the local Icecast2 station's 440 Hz tone:
# start (the start-up trace, the grey icon docked, the first-run balloon, the
# identifier in the registry); a click plays (trace chain, yellow icon, the
# listener ping with PLATFORM=WIN, the tone whole, the title in the tooltip);
# the source breaks off (red icon, "Connection lost: Reconnecting...", a
# retry every 500 ms) and comes back (the tone again); a click stops; a
# second start exits at once with status 0 while the first runs; the About
# box; Quit exits 0; a player killed with SIGKILL leaves no stale lock.
#
# Usage: player_under_wine.sh FOLDER/lumenharbor.exe debug_output_reader.exe
# Runs itself in a network namespace of its own (the station's port 8000 is
# fixed); without root it is skipped.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib/e2e.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib_wine.sh"
e2e_private_network "${BASH_SOURCE[0]}" "$@"
e2e_begin "${1:-}"
READER=${2:-}
[[ -r $READER ]] || e2e_fail "no debug output reader at '$READER'"

FIRST_TITLE="Harbor Lights - Opening Tone"
GREETING='Click this icon to start listening!'
STATION_OPEN_S=15        # click to title, and a restarted source to playing
SOUND_S=10               # from the click to sound in the sink
RETRY_TICKS_WANTED=6     # reconnect ticks looked at before the source returns
TONE_SPAN_S=3            # length of each tone check

# The waits below end early when the player is gone (player_wait).
_icon_is() { [[ $(icon_colour) == "$1" ]]; }
wait_icon_colour() {
  player_wait "$E2E_UI_DEADLINE_S" "the tray icon $1" _icon_is "$1"
}
wait_ping() { player_wait "$E2E_UI_DEADLINE_S" "a ping GET $1" _ping_count_above "$1" "$2"; }
wait_onset() {
  player_wait "$1" "sound in the recording" _sound_after "$recording" "$2"
  e2e_analyze onset "$recording" --start-byte "$2"
}

e2e_listening_desk
rig_station_set_title /256 "$FIRST_TITLE" || e2e_fail "could not set the first title"
recording="$RIG_DIR/played.raw"
rig_record_start "$recording" || e2e_fail "the recorder does not run"
wine_prefix_start
wine_trace_reader_start "$READER"

e2e_step "first start: trace, grey icon docked, balloon, identifier in the registry"
xdotool mousemove 5 5
started=$(date +%s%N)
wine_player_start player
wine_icon_wait "$E2E_START_DEADLINE_S"
e2e_log "   icon docked $(e2e_seconds_since "$started") s after the start"
trace_wait "$E2E_START_DEADLINE_S" "clickOff"
uid_line=$(trace_lines | grep -E '^RadioUID= "' || true)
[[ $uid_line =~ ^RadioUID=\ \"([A-Z]{20})\"$ ]] || e2e_fail "no one identifier line of 20 capitals: '$uid_line'"
uid=${BASH_REMATCH[1]}
trace_expect_in_order "${E2E_START_LINES_BEFORE_UID[@]}" "$uid_line" "${E2E_START_LINES_AFTER_UID[@]}"
[[ $(wine_stored_setting UID) == "$uid" ]] \
  || e2e_fail "the registry holds UID '$(wine_stored_setting UID)', not the logged '$uid'"
[[ -z $(wine_stored_setting curdir) ]] || e2e_fail "a start alone wrote curdir"
[[ $(icon_colour) == grey ]] || e2e_fail "the icon is not grey at start ($(icon_colour))"
# Windows shows a program's balloon from its icon once the icon is in the
# notification area, for as long as the system's accessibility settings say
# (the time asked for is not kept since Vista); Wine waits 2 s before it
# makes any balloon, so here it comes 2-5.4 s after the call. What is judged
# is what Windows guarantees: it comes while the icon is there, once, with
# the title and the greeting.
docked=$(date +%s%N)
balloon=$(wine_balloon_wait "$E2E_UI_DEADLINE_S")
e2e_log "   balloon $(e2e_seconds_since "$docked") s after the icon docked"
balloon_text=$(ocr_text "$(shot_window "$balloon" balloon)")
# Tesseract reads no "!" against the edge of Wine's balloon.
ocr_matches "$balloon_text" "${GREETING%!}" || e2e_fail "the first-run balloon reads '$balloon_text'"
ocr_matches "$balloon_text" "^Lumenharbor" || e2e_fail "the balloon has no title: '$balloon_text'"
ping_path="/ping/?ID=$uid&PLATFORM=WIN"

e2e_step "click: open, ping, yellow icon, the tone, the title in the tooltip"
mark=$(trace_mark)
sound_mark=$(rig_record_mark "$recording")
icon_click 1
trace_wait "$STATION_OPEN_S" "Updating track info:  \"$FIRST_TITLE\"" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Starting playback" "Creating stream" \
  "Stream opened" "on_PlaybackStarts" "Pinging radio:  \"http://$PING_HOST$ping_path\""
wait_ping "$ping_path" 0
wait_icon_colour yellow
onset=$(wait_onset "$SOUND_S" "$sound_mark")
e2e_log "   first audible sample $onset s after the click"
sound_expect_tone "$recording" "$TONE_SPAN_S" "after the click"
tooltip_wait "$E2E_UI_DEADLINE_S" "Harbor.?Lights.?-.?Opening.?Tone" >/dev/null
expect_pings_logged "$ping_path"

e2e_step "the source breaks off: red icon, \"Connection lost: Reconnecting...\", retries every 500 ms"
mark=$(trace_mark)
rig_station_source_stop /256 || e2e_fail "could not stop the source"
trace_wait "$STATION_OPEN_S" "Sync lost. We need to reconnect" "$mark"
trace_expect_in_order_after "$mark" "EndSync" "on_SyncLost" "Sync lost. We need to reconnect"
wait_icon_colour red
tooltip_wait "$E2E_UI_DEADLINE_S" "Connection.?lost.?.?Reconnecting" >/dev/null
trace_wait_count "$E2E_UI_DEADLINE_S" "Retry ping" "$RETRY_TICKS_WANTED" "$mark"
expect_trace_rhythm "Retry ping" "$mark" 0.65 "reconnect ticks"
pings_before=$(ping_count "$ping_path")
sound_mark=$(rig_record_mark "$recording")

e2e_step "the source returns: yellow icon, a ping, the tone"
mark=$(trace_mark)
rig_station_source_start /256 || e2e_fail "could not restart the source"
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
wait_ping "$ping_path" "$pings_before"
wait_icon_colour yellow
wait_onset "$STATION_OPEN_S" "$sound_mark" >/dev/null
sound_expect_tone "$recording" "$TONE_SPAN_S" "after the source returned"
expect_pings_logged "$ping_path"

e2e_step "a click stops: grey icon, \"Radio Lumenharbor.FM\", silence"
mark=$(trace_mark)
icon_click 1
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Stopping playback" "clickOff"
wait_icon_colour grey
tooltip_wait "$E2E_UI_DEADLINE_S" "Radio.?Lumenharbor\.?FM" >/dev/null
sound_expect_silence "$recording" 2 "after the stop"

e2e_step "a second start while the first runs: status 0 at once (the named mutex)"
mark=$(trace_mark)
second_out="$RIG_DIR/second-start.txt"
second_started=$(date +%s%N)
env LUMENHARBOR_STATION_HOST=127.0.0.1 timeout -s KILL "$E2E_EXIT_DEADLINE_S" wine "$E2E_PLAYER" \
  >"$second_out" 2>&1
status=$?
e2e_log "   second start ended in $(e2e_seconds_since "$second_started") s"
((status == 0)) || e2e_fail "a second start ended with status $status (output: $(head -c 400 "$second_out"))"
player_alive || e2e_fail "the first player died when a second one started"
wine_icon_docked || e2e_fail "the first player's icon left the tray"
(($(trace_count "Cheking BASS version" "$mark") == 0)) || e2e_fail "the second start went on past the mutex"

e2e_step "About: its text; Return closes it and the player runs on"
mark=$(trace_mark)
menu_choose About
trace_wait "$E2E_UI_DEADLINE_S" "showAbout" "$mark"
box=$(x_wait_window_of_type "$E2E_UI_DEADLINE_S" DIALOG)
sleep 0.5
e2e_log "   About box at $(x_geometry "$box") (x y w h) on a $(x_geometry "$(x_root)") screen"
about_text=$(ocr_text "$(shot_window "$box" about)")
ocr_matches "$about_text" 'Quillmark' || e2e_fail "the About box reads '$about_text'"
ocr_matches "$about_text" 'v\.?1\.?03' || e2e_fail "the About box shows no v.1.03: '$about_text'"
box_close "$box"
player_wait "$E2E_UI_DEADLINE_S" "the About box to close" _x_has_no_window_of_type DIALOG
player_alive || e2e_fail "closing the About box ended the player"
wine_icon_docked || e2e_fail "the icon left the tray when the About box closed"

e2e_step "Quit exits 0; the identifier stays in the registry"
quit_player
[[ $(wine_stored_setting UID) == "$uid" ]] || e2e_fail "the stored identifier changed to '$(wine_stored_setting UID)'"

# The system closes a dead process's handles, and a mutex without handles is
# gone: no stale lock, as on Windows.
e2e_step "a player killed with SIGKILL leaves no lock: the next start runs"
mark=$(trace_mark)
wine_player_start killed
trace_wait "$E2E_START_DEADLINE_S" "clickOff" "$mark"
player_kill9
mark=$(trace_mark)
wine_player_start after-kill
trace_wait "$E2E_START_DEADLINE_S" "clickOff" "$mark"

e2e_pass
