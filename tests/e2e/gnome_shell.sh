#!/usr/bin/env bash
# GNOME Shell as Debian 12 gives it, first without a tray, then with the
# AppIndicator extension turned on: no tray at first, so after the grace one
# box in the middle of the screen says so, and that the desktop's media
# controls start and stop the station until there is one; GNOME's media
# control in the date menu plays it (the tone) and stops it. The listener
# turns the extension on: the box closes, the icon shows in the top bar and
# the first run greets then, once.
#
# Then the road of one listening session there, the tray most Debian
# desktops have. There a left click on an
# item that has a menu opens the menu (a click reaches the program only as a
# double click), so the player's menu starts with "Listen", which turns into
# "Stop" while the station plays. Read from the shell itself (its panel, its
# menus and its media control, through org.gnome.Shell.Eval) and clicked with
# real clicks: a first start greets with a notification; the icon shows in
# the top bar; dropped by the extension, the item is offered again and shows
# again; one click opens the menu, whose first entry starts the station
# (the 440 Hz tone); the date menu's media control lists the player with the
# title's artist and title apart; the menu's "Stop" stops it (silence); the
# menu's Quit exits 0 and the icon leaves the top bar.
#
# Usage: gnome_shell.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/sni.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/gnome.sh"
e2e_begin "${1:-}"

ARTIST="Quiet Current"
SONG="Second Tone"
GREETING="Click this icon to start listening!"
MENU_STOPPED="Listen|-|About|Lumenharbor.FM|Harvel-Dromnis|Orvik.Camera|-|Quit"
MENU_PLAYING="Stop|-|About|Lumenharbor.FM|Harvel-Dromnis|Orvik.Camera|-|Quit"
STATION_OPEN_S=20        # the choice to the title
SOUND_S=10               # from playing to sound in the sink
TONE_SPAN_S=3            # length of each tone check

# open_menu_reading ENTRIES: one left click on the icon opens its menu,
# once the shell's double-click time has passed, with ENTRIES.
open_menu_reading() {
  gnome_indicator_click
  gnome_menu_wait_open "$E2E_UI_DEADLINE_S"
  local menu
  menu=$(gnome_menu_labels)
  [[ $menu == "$1" ]] || e2e_fail "the menu in the top bar reads '$menu', not '$1'"
}

# quit_from_the_menu: the menu's Quit, chosen in the top bar, exits 0 with a
# clean trace, and the icon leaves the top bar.
quit_from_the_menu() {
  open_menu_reading "$MENU_STOPPED"
  local mark
  mark=$(trace_mark)
  gnome_menu_choose Quit
  player_wait_exit "$E2E_EXIT_DEADLINE_S"
  ((PLAYER_STATUS == 0)) || e2e_fail "Quit ended the player with status $PLAYER_STATUS"
  trace_wait 1 "quitApp" "$mark"
  player_expect_clean_trace
  gnome_indicator_wait_gone "$E2E_UI_DEADLINE_S"
}

# expect_greeting: the last notification is the greeting, in the name of
# the desktop entry.
expect_greeting() {
  local greeting
  greeting=$(sni_notifications | tail -n1)
  [[ $greeting == "Lumenharbor"$'\t'"lumenharbor"$'\t'"Lumenharbor"$'\t'"$GREETING" ]] \
    || e2e_fail "the greeting is not Lumenharbor's with desktop entry lumenharbor: $(tr '\t' '|' <<<"$greeting")"
}
_notified_times() { (($(sni_notifications | grep -c .) == $1)); }

# media_control_wait SECONDS "TITLE|ARTISTS|STATUS": GNOME's media control
# shows the player so.
_media_control_is() { [[ $(gnome_media_player lumenharbor) == "$1" ]]; }
media_control_wait() {
  rig_wait_until "$1" "the media control to show '$2'" _media_control_is "$2" \
    || e2e_fail "GNOME's media control shows '$(gnome_media_player lumenharbor)', not '$2'"
}

# The box is read from a screenshot: its words run together there.
expect_box_text() {
  local text
  text=$(ocr_text "$(gnome_shot_window "$1" "$2")")
  e2e_log "   the box reads: $text"
  ocr_matches "$text" "mediacontrols" || e2e_fail "the box does not name the media controls: '$text'"
  ! ocr_matches "$text" "startorstop" || e2e_fail "the box says nothing can start the station: '$text'"
}

rig_pulse_start || e2e_fail "no sound server"
gnome_desk_start --without-appindicator
rig_station_start || e2e_fail "no station"
ping_server_start
rig_station_set_title /256 "$ARTIST - $SONG" || e2e_fail "could not set the title"
recording="$RIG_DIR/played.raw"
rig_record_start "$recording" || e2e_fail "the recorder does not run"

e2e_step "GNOME without a tray: after the grace one centred box names the media controls"
e2e_user latecomer
start_player --no-tray-icon latecomer 127.0.0.1
trace_wait "$((E2E_UI_DEADLINE_S + 5))" "No system tray: the icon cannot be shown"
box=$(x_wait_window_of_type "$E2E_UI_DEADLINE_S" DIALOG)
x_wait_centred "$E2E_UI_DEADLINE_S" "$box" "the no-tray box"
expect_box_text "$box" no-tray-box
media_control_wait "$E2E_UI_DEADLINE_S" "Lumenharbor.FM|Unknown artist|Stopped"

e2e_step "GNOME's media control plays the station (the tone) and stops it"
mark=$(trace_mark)
sound_mark=$(rig_record_mark "$recording")
gnome_media_play_pause lumenharbor
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
sound_wait_onset "$SOUND_S" "$recording" "$sound_mark" >/dev/null
sound_expect_tone "$recording" "$TONE_SPAN_S" "from the media control"
media_control_wait "$E2E_UI_DEADLINE_S" "$SONG|$ARTIST|Playing"
mark=$(trace_mark)
gnome_media_play_pause lumenharbor
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
sound_expect_silence "$recording" 2 "after the media control stopped it"

e2e_step "the listener turns the AppIndicator extension on: the box closes, the icon shows, one greeting"
mark=$(trace_mark)
gnome_appindicator_enable
trace_wait "$E2E_UI_DEADLINE_S" "Closing the no-tray box" "$mark"
trace_expect_in_order_after "$mark" "System tray available" "Creating tray icon" \
  "Tray kind:  StatusNotifierItem" "The tray opens the menu on a click: the menu starts with Listen"
e2e_wait "$E2E_UI_DEADLINE_S" "the no-tray box to close" _x_has_no_window_of_type DIALOG
sni_item_wait "$E2E_UI_DEADLINE_S"
gnome_indicator_wait "$E2E_UI_DEADLINE_S"
sni_wait_notification "$E2E_UI_DEADLINE_S"
expect_greeting
quit_from_the_menu
(($(sni_notifications | grep -c .) == 1)) || e2e_fail "the late icon greeted more than once"

e2e_step "first start on GNOME with the extension: the icon in the top bar, the greeting"
e2e_user listener
start_player --no-tray-icon player 127.0.0.1
trace_expect_in_order "Creating tray icon" "Tray kind:  StatusNotifierItem" \
  "The tray opens the menu on a click: the menu starts with Listen"
sni_item_wait "$E2E_UI_DEADLINE_S"
gnome_indicator_wait "$E2E_UI_DEADLINE_S"
e2e_log "   icon at $(gnome_js_geometry "$(_gnome_indicator_js)") (x y width height)"
rig_wait_until "$E2E_UI_DEADLINE_S" "the second greeting" _notified_times 2 \
  || e2e_fail "the new listener was not greeted"
expect_greeting
media_control_wait "$E2E_UI_DEADLINE_S" "Lumenharbor.FM|Unknown artist|Stopped"

e2e_step "the extension drops the item, as it does one it could not set up in time: it is offered again"
mark=$(trace_mark)
gnome_indicator_drop
gnome_indicator_wait_gone "$E2E_UI_DEADLINE_S"
trace_wait "$E2E_UI_DEADLINE_S" "The tray does not list the icon: offering it again" "$mark"
sni_item_wait "$E2E_UI_DEADLINE_S"
gnome_indicator_wait "$E2E_UI_DEADLINE_S"

e2e_step "one click opens the menu; its first entry, Listen, plays: the tone"
mark=$(trace_mark)
sound_mark=$(rig_record_mark "$recording")
open_menu_reading "$MENU_STOPPED"
gnome_menu_choose Listen
gnome_menu_wait_closed "$E2E_UI_DEADLINE_S"
trace_wait "$STATION_OPEN_S" "Updating track info:  \"$ARTIST - $SONG\"" "$mark"
trace_expect_in_order_after "$mark" "Starting playback" "Creating stream" "Stream opened" \
  "on_PlaybackStarts"
(($(trace_count "Tray icon leftclicked") == 0)) || e2e_fail "a click on the icon reached the player"
onset=$(sound_wait_onset "$SOUND_S" "$recording" "$sound_mark")
e2e_log "   first audible sample $onset s after the choice"
sound_expect_tone "$recording" "$TONE_SPAN_S" "after Listen"
media_control_wait "$E2E_UI_DEADLINE_S" "$SONG|$ARTIST|Playing"

e2e_step "one click opens the menu again, now with Stop first; Stop: silence"
mark=$(trace_mark)
open_menu_reading "$MENU_PLAYING"
gnome_menu_choose Stop
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
trace_expect_in_order_after "$mark" "Stopping playback" "clickOff"
sound_expect_silence "$recording" 2 "after Stop"
media_control_wait "$E2E_UI_DEADLINE_S" "Lumenharbor.FM|Unknown artist|Stopped"

e2e_step "the menu's Quit exits 0 and the icon leaves the top bar"
quit_from_the_menu
(($(sni_notifications | grep -c .) == 2)) || e2e_fail "more than one greeting for each new listener"

e2e_pass
