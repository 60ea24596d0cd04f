#!/usr/bin/env bash
# A desktop without a tray host, as on GNOME without the AppIndicator
# extension or under a bare window manager, on the rig's virtual screen.
# When the panel comes within a few seconds of a first start (a login that
# starts the player first), the icon docks, the first-run balloon greets
# from it once, and nothing else is said. When none has come after the
# grace, the player says so once in a message box in the middle of the
# screen that tells what to do, logs it, and keeps running: the XEmbed tray
# host comes, the box closes by itself, the icon docks (no greeting on this
# second run) and a click on it plays the station.
# Last the tray that comes later speaks only StatusNotifierItem (Plasma
# without its XEmbed bridge, GNOME's AppIndicator extension): on a session
# bus of the test's own, for a new listener, after the box (closed by hand),
# and after the station was started over MPRIS, a watcher with a host comes;
# the player registers its item, greets once with a notification, the
# item's tooltip and icon show the playing station, Activate stops and plays
# (the tone heard whole), and Quit from its menu ends the player.
#
# Usage: no_tray.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/sni.sh"
e2e_begin "${1:-}"

TRAY_GRACE_S=5           # the player's wait for a tray host before it tells
NO_TRAY_LINE="No system tray: the icon cannot be shown"
TRAY_LINE="System tray available"
STATION_OPEN_S=15
TONE_SPAN_S=3
SILENCE_SPAN_S=2
BUS_START_S=10
TITLE="Harbor Lights - Opening Tone"
STOPPED_TOOLTIP="Radio Lumenharbor.FM"
SNI_KIND_LINE="Tray kind:  StatusNotifierItem"
LATE_PANEL_S=2           # how long after the start the late panel comes
GREETING="Click this icon to start listening!"
NO_GREETING_S=2          # how long a balloon is looked for where none may come

# start_on_bare_screen NAME: start the player with no tray host there.
start_on_bare_screen() {
  start_player --no-tray-icon "$1" 127.0.0.1
}

# activate_item: the host's left click on the item, as a StatusNotifier tray sends it.
activate_item() {
  _sni_python activate "$SNI_ITEM" || e2e_fail "Activate on $SNI_ITEM failed"
}

rig_pulse_start || e2e_fail "no sound server"
rig_x_start_bare || e2e_fail "no virtual screen"
rig_station_start || e2e_fail "no station"
ping_server_start
recording="$RIG_DIR/played.raw"
rig_record_start "$recording" || e2e_fail "the recorder does not run"
e2e_user listener

e2e_step "first run, the panel comes ${LATE_PANEL_S} s after the start: the icon docks, one greeting from it"
start_on_bare_screen late-panel
sleep "$LATE_PANEL_S"
[[ -z $(x_windows_of_type TOOLTIP) ]] || e2e_fail "a balloon came up before there was an icon"
rig_tray_start || e2e_fail "trayer did not start"
trace_wait "$E2E_UI_DEADLINE_S" "$TRAY_LINE"
icon_wait "$E2E_UI_DEADLINE_S"
balloon=$(x_wait_window_of_type "$E2E_UI_DEADLINE_S" TOOLTIP)
balloon_text=$(ocr_text "$(shot_window "$balloon" late-greeting)")
e2e_log "   the balloon reads: $balloon_text"
ocr_matches "$balloon_text" "$GREETING" || e2e_fail "the late icon's balloon reads '$balloon_text'"
ocr_matches "$balloon_text" "Lumenharbor" || e2e_fail "the balloon has no title: '$balloon_text'"
balloon_close "$balloon"
pointer_away
x_expect_no_window_of_type "$NO_GREETING_S" TOOLTIP "a second balloon came up after the greeting"
(($(trace_count "$NO_TRAY_LINE") == 0)) || e2e_fail "the player said there was no tray, yet one came in time"
[[ -z $(x_windows_of_type DIALOG) ]] || e2e_fail "a box came up though the tray came in time"
quit_player
rig_stop trayer

e2e_step "no tray host: after the grace one box tells what to do, and the player keeps running"
start_on_bare_screen no-panel
trace_wait "$((TRAY_GRACE_S + E2E_UI_DEADLINE_S))" "$NO_TRAY_LINE"
told_at=$(trace_times "$NO_TRAY_LINE")
python3 "$E2E_LIB_DIR/number_holds.py" "$told_at" ">=" "$TRAY_GRACE_S" \
  || e2e_fail "the player told of no tray at ${told_at} s, before the ${TRAY_GRACE_S} s grace"
e2e_log "   told at $told_at s"
box=$(x_wait_window_of_type "$E2E_UI_DEADLINE_S" DIALOG)
x_wait_centred "$E2E_UI_DEADLINE_S" "$box" "the no-tray box"
text=$(ocr_text "$(shot_window "$box" no-tray-box)")
e2e_log "   the box reads: $text"
ocr_matches "$text" "notification area" || e2e_fail "the box does not speak of the notification area"
ocr_matches "$text" "AppIndicator" || e2e_fail "the box does not name the AppIndicator extension"
# Without a session bus nothing else reaches the player either.
ocr_matches "$text" "startorstopthestation" || e2e_fail "the box does not say the station cannot be started"
! ocr_matches "$text" "mediacontrols" || e2e_fail "the box speaks of media controls the player is not on"
player_alive || e2e_fail "the player ended after the box"

e2e_step "the tray host comes later: the box closes, the icon docks (no greeting) and plays the station"
mark=$(trace_mark)
rig_tray_start || e2e_fail "trayer did not start"
came=$(date +%s%N)
trace_wait "$E2E_UI_DEADLINE_S" "$TRAY_LINE" "$mark"
e2e_wait "$E2E_UI_DEADLINE_S" "the no-tray box to close once the tray is there" _x_has_no_window_of_type DIALOG
e2e_log "   the box closed $(e2e_seconds_since "$came") s after trayer owned the tray"
icon_wait "$E2E_UI_DEADLINE_S"
x_expect_no_window_of_type "$NO_GREETING_S" TOOLTIP "a balloon came up on a second run"
icon_wait_colour "$E2E_UI_DEADLINE_S" grey
click_until_heard "$recording" "$TONE_SPAN_S" "after the late tray's click"
icon_wait_colour "$E2E_UI_DEADLINE_S" yellow
(($(trace_count "$NO_TRAY_LINE") == 1)) || e2e_fail "the player told of no tray $(trace_count "$NO_TRAY_LINE") times"
[[ -z $(x_windows_of_type DIALOG) ]] || e2e_fail "a second box came up"
quit_player
rig_stop trayer

e2e_step "no tray host, a session bus, a new listener: the box, then the station started over MPRIS"
rig_station_set_title /256 "$TITLE" || e2e_fail "could not set the title"
session_bus_start "$BUS_START_S" "$RIG_DIR/session-bus"
SNI_NOTIFY_LOG="$RIG_DIR/notify-calls.txt"
rig_spawn_to "$SNI_NOTIFY_LOG" notify-monitor dbus-monitor --session \
  "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
  || e2e_fail "could not start dbus-monitor"
e2e_wait "$RIG_START_DEADLINE_S" "dbus-monitor to listen" test -s "$SNI_NOTIFY_LOG"
e2e_user sni-listener
start_on_bare_screen sni-later
trace_wait "$((TRAY_GRACE_S + E2E_UI_DEADLINE_S))" "$NO_TRAY_LINE"
# On the bus the desktop's media controls (GNOME's date menu without the
# AppIndicator extension) start and stop it: the box says so.
box=$(x_wait_window_of_type "$E2E_UI_DEADLINE_S" DIALOG)
text=$(ocr_text "$(shot_window "$box" no-tray-box-on-bus)")
e2e_log "   the box reads: $text"
ocr_matches "$text" "mediacontrols" || e2e_fail "the box on the bus does not name the media controls: '$text'"
! ocr_matches "$text" "startorstop" || e2e_fail "the box on the bus says nothing can start the station"
box_close "$box"
e2e_wait "$E2E_UI_DEADLINE_S" "the box to close" _x_has_no_window_of_type DIALOG
mark=$(trace_mark)
sound_mark=$(rig_record_mark "$recording")
playerctl -p lumenharbor play || e2e_fail "playerctl play failed"
trace_wait "$STATION_OPEN_S" "Updating track info:  \"$TITLE\"" "$mark"
sound_wait_onset "$STATION_OPEN_S" "$recording" "$sound_mark" >/dev/null
(($(trace_count "$SNI_KIND_LINE") == 0)) || e2e_fail "a tray icon was made with no tray host there"
[[ -z $(sni_notifications) ]] || e2e_fail "the player greeted before there was a tray: $(sni_notifications)"

e2e_step "a StatusNotifier-only tray comes: the item registers and shows the playing station"
mark=$(trace_mark)
rig_spawn_to "$RIG_DIR/sni-watcher.txt" sni-watcher "$SNI_PYTHON" "$SNI_LIB_DIR/sni_watcher.py" \
  || e2e_fail "could not start the StatusNotifier watcher"
e2e_wait "$RIG_START_DEADLINE_S" "a StatusNotifier host on the bus" _sni_python host-registered
came=$(date +%s%N)
sni_item_wait "$E2E_UI_DEADLINE_S"
e2e_log "   item $SNI_ITEM registered $(e2e_seconds_since "$came") s after the host came"
trace_expect_in_order_after "$mark" "$TRAY_LINE" "Creating tray icon" "$SNI_KIND_LINE"
sni_expect_tooltip "$TITLE"
icon=$(sni_get IconPixmap)
e2e_log "   its icon: $icon"
[[ $icon == yellow* ]] || e2e_fail "the late item's icon is not the playing yellow one: $icon"
icon_embedded && e2e_fail "the player docked an XEmbed icon, yet no X tray is there"
sni_wait_notification "$E2E_UI_DEADLINE_S"
greeting=$(sni_notifications)
e2e_log "   notification: $(tr '\t' '|' <<<"$greeting")"
[[ $greeting == "Lumenharbor"$'\t'"lumenharbor"$'\t'"Lumenharbor"$'\t'"$GREETING" ]] \
  || e2e_fail "the late item's greeting is not Lumenharbor's: $(tr '\t' '|' <<<"$greeting")"
sni_watch_start

e2e_step "Activate stops the station: grey icon, \"$STOPPED_TOOLTIP\", silence"
mark=$(trace_mark)
watch_mark=$(sni_watch_mark)
activate_item
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Stopping playback" "clickOff"
sni_wait_icon "$E2E_UI_DEADLINE_S" grey "$watch_mark"
sni_wait_tooltip "$E2E_UI_DEADLINE_S" "$STOPPED_TOOLTIP" "$watch_mark"
sound_expect_silence "$recording" "$SILENCE_SPAN_S" "after Activate stopped"

e2e_step "Activate plays the station: the tone whole, yellow icon, the title"
mark=$(trace_mark)
watch_mark=$(sni_watch_mark)
sound_mark=$(rig_record_mark "$recording")
activate_item
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Starting playback" "on_PlaybackStarts"
sound_wait_onset "$STATION_OPEN_S" "$recording" "$sound_mark" >/dev/null
sound_expect_tone "$recording" "$TONE_SPAN_S" "after Activate on the late item"
sni_wait_icon "$E2E_UI_DEADLINE_S" yellow "$watch_mark"
sni_wait_tooltip "$E2E_UI_DEADLINE_S" "$TITLE" "$watch_mark"

e2e_step "Activate stops it again; Quit from the item's menu exits 0"
mark=$(trace_mark)
watch_mark=$(sni_watch_mark)
activate_item
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
sni_wait_icon "$E2E_UI_DEADLINE_S" grey "$watch_mark"
sound_expect_silence "$recording" "$SILENCE_SPAN_S" "after Activate stopped again"
sni_quit_from_menu
(($(trace_count "$NO_TRAY_LINE") == 1)) || e2e_fail "the player told of no tray $(trace_count "$NO_TRAY_LINE") times"
(($(sni_notifications | grep -c .) == 1)) \
  || e2e_fail "the player greeted $(sni_notifications | grep -c .) times: $(sni_notifications | tr '\t\n' '| ')"

e2e_finish
