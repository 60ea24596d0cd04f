#!/usr/bin/env bash
# A desktop without a tray host, as on GNOME without the AppIndicator
# extension or under a bare window manager, on the rig's virtual screen.
# When the panel comes within a few seconds of the start (a login that
# starts the player first), the icon docks and nothing is said. When none
# has come after the grace, the player says so once in a message box that
# tells what to do, logs it, and keeps running: the box is closed, the XEmbed
# tray host comes, the icon docks and a click on it plays the station.
#
# Usage: no_tray.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
e2e_begin "${1:-}"

TRAY_GRACE_S=5           # the player's wait for a tray host before it tells
NO_TRAY_LINE="No system tray: the icon cannot be shown"
TRAY_LINE="System tray available"
STATION_OPEN_S=15
TONE_SPAN_S=3

# start_on_bare_screen NAME: start the player with no tray host there.
start_on_bare_screen() {
  player_start "$1" LUMENHARBOR_STATION_HOST=127.0.0.1 LUMENHARBOR_PING_HOST="$PING_HOST" \
    QT_MESSAGE_PATTERN="$E2E_TIMED_PATTERN" LC_ALL=C.UTF-8
  trace_wait "$E2E_START_DEADLINE_S" "clickOff"
}

rig_pulse_start || e2e_fail "no sound server"
rig_x_start_bare || e2e_fail "no virtual screen"
rig_station_start || e2e_fail "no station"
ping_server_start
recording="$RIG_DIR/played.raw"
rig_record_start "$recording" || e2e_fail "the recorder does not run"
e2e_user listener

e2e_step "the panel comes within the grace: the icon docks, nothing is said"
start_on_bare_screen late-panel
rig_tray_start || e2e_fail "trayer did not start"
trace_wait "$E2E_UI_DEADLINE_S" "$TRAY_LINE"
icon_wait "$E2E_UI_DEADLINE_S"
(($(trace_count "$NO_TRAY_LINE") == 0)) || e2e_fail "the player said there was no tray, yet one came in time"
[[ -z $(x_windows_of_type DIALOG) ]] || e2e_fail "a box came up though the tray came in time"
quit_player
rig_stop trayer

e2e_step "no tray host: after the grace one box tells what to do, and the player keeps running"
start_on_bare_screen no-panel
trace_wait "$((TRAY_GRACE_S + E2E_UI_DEADLINE_S))" "$NO_TRAY_LINE"
told_at=$(trace_times "$NO_TRAY_LINE")
python3 -c 'import sys; sys.exit(not float(sys.argv[1]) >= float(sys.argv[2]))' "$told_at" "$TRAY_GRACE_S" \
  || e2e_fail "the player told of no tray at ${told_at} s, before the ${TRAY_GRACE_S} s grace"
e2e_log "   told at $told_at s"
box=$(x_wait_window_of_type "$E2E_UI_DEADLINE_S" DIALOG)
text=$(ocr_text "$(shot_window "$box" no-tray-box)")
e2e_log "   the box reads: $text"
ocr_matches "$text" "notification area" || e2e_fail "the box does not speak of the notification area"
ocr_matches "$text" "AppIndicator" || e2e_fail "the box does not name the AppIndicator extension"
box_close "$box"
e2e_wait "$E2E_UI_DEADLINE_S" "the box to close" _x_has_no_window_of_type DIALOG
player_alive || e2e_fail "closing the box ended the player"

e2e_step "the tray host comes later: the icon docks and plays the station"
mark=$(trace_mark)
rig_tray_start || e2e_fail "trayer did not start"
trace_wait "$E2E_UI_DEADLINE_S" "$TRAY_LINE" "$mark"
icon_wait "$E2E_UI_DEADLINE_S"
icon_wait_colour "$E2E_UI_DEADLINE_S" grey
click_until_heard "$recording" "$TONE_SPAN_S" "after the late tray's click"
icon_wait_colour "$E2E_UI_DEADLINE_S" yellow
(($(trace_count "$NO_TRAY_LINE") == 1)) || e2e_fail "the player told of no tray $(trace_count "$NO_TRAY_LINE") times"
[[ -z $(x_windows_of_type DIALOG) ]] || e2e_fail "a second box came up"
quit_player

e2e_finish
