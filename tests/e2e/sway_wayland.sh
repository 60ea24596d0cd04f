#!/usr/bin/env bash
# The player as a native Wayland client on sway with waybar's tray: sway
# headless as its own user, waybar with only its tray (a StatusNotifierItem
# host), mako, on a session bus of the test's own; the player with Qt's
# wayland platform. Every click is a real one through sway's own pointer,
# on the places read from screenshots (grim); the item is read over D-Bus as
# waybar reads it, the windows from sway's layout tree.
#
# A first run whose bar comes 2 s after it greets once as its icon appears
# (no no-tray box); a click on the icon plays the 440 Hz tone, another
# stops; the right click opens waybar's menu of the item's entries; About
# opens a box, a Wayland toplevel of the player's, closed with its OK; Quit
# ends the player with status 0. A later start without a bar shows the
# no-tray box; the bar that comes closes it and takes the icon. Throughout,
# the player's stderr holds its trace only: on Wayland a client may not
# activate its own window, and Qt warns when it is asked to. With a window
# on the screen, the player has loaded no GL driver.
#
# Usage: sway_wayland.sh PATH/TO/lumenharbor
set -u
# sway runs as a user of its own, which only root can switch to.
if ((EUID != 0)); then
  echo "SKIP: $(basename "$0") needs root: it runs the sway session as user nobody" >&2
  exit 77
fi
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/sni.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/sway.sh"
e2e_begin "${1:-}"

STATION_HOST=127.0.0.1
BAR_LATE_S=2             # the bar comes this long after the player
GREETING="Click this icon to start listening!"
MENU_ENTRIES="About|Lumenharbor.FM|Harvel-Dromnis|Orvik.Camera|-|Quit"
MENU_SHOWN="About|Lumenharbor.FM|Harvel-Dromnis|Orvik.Camera|Quit"
NO_TRAY_LINE="No system tray: the icon cannot be shown"
STATION_OPEN_S=20        # click to playing
SOUND_S=10               # from playing to sound in the sink
TONE_SPAN_S=3            # length of the tone check
NO_TRAY_BOX_S=10         # start to the no-tray box (the player waits 5 s for a tray)

# expect_no_gl_stack: the player draws nothing with OpenGL, and on Wayland as
# on X11 it loads no GL driver: no EGL, no Mesa (some 50 MB resident). Qt's
# own libraries link GLVND's dispatch (libGL, libGLX, libGLdispatch) in any
# case.
expect_no_gl_stack() {
  local gl
  gl=$(grep -oE '[^/ ]*(libEGL|libGLX_mesa|libgbm|_dri)[^/ ]*\.so[^/ ]*$' "/proc/$PLAYER_PID/maps" | sort -u | paste -sd' ')
  e2e_log "   resident: $(awk '$1 == "VmRSS:" { print $2 }' "/proc/$PLAYER_PID/status") kB"
  [[ -z $gl ]] || e2e_fail "the player loaded a GL driver stack: $gl"
}

rig_pulse_start || e2e_fail "no sound server"
sway_desk_start
rig_station_start || e2e_fail "no station"
ping_server_start
recording="$RIG_DIR/played.raw"
rig_record_start "$recording" || e2e_fail "the recorder does not run"

e2e_step "first start; waybar comes ${BAR_LATE_S} s later: the icon, one greeting, no box"
e2e_user listener
started_ns=$(e2e_now_ns)
start_player --no-tray-icon first "$STATION_HOST" "${SWAY_PLAYER_ENV[@]}"
(($(trace_count "Creating tray icon") == 0)) || e2e_fail "the player made its icon before a tray was there"
e2e_sleep_until $((started_ns + BAR_LATE_S * 1000000000))
sway_bar_start
trace_wait "$E2E_UI_DEADLINE_S" "Connecting tray signals "
trace_expect_in_order "System tray available" "Creating tray icon" "Tray kind:  StatusNotifierItem" \
  "Connecting tray signals "
sni_item_wait "$E2E_UI_DEADLINE_S"
e2e_log "   item $SNI_ITEM"
[[ $(sni_get Title) == Lumenharbor ]] || e2e_fail "the item's title is '$(sni_get Title)', not Lumenharbor"
sway_wait_bar_icon "$E2E_UI_DEADLINE_S"
e2e_log "   waybar draws the icon at $SWAY_ICON (left top width height)"
sway_wait_icon_colour "$E2E_UI_DEADLINE_S" grey
sni_wait_notification "$E2E_UI_DEADLINE_S"
greeting=$(sni_notifications)
e2e_log "   notification: $(tr '\t' '|' <<<"$greeting")"
[[ $greeting == "Lumenharbor"$'\t'"lumenharbor"$'\t'"Lumenharbor"$'\t'"$GREETING" ]] \
  || e2e_fail "the greeting is not Lumenharbor's with desktop entry lumenharbor: $(tr '\t' '|' <<<"$greeting")"
(($(trace_count "$NO_TRAY_LINE") == 0)) || e2e_fail "the player said there was no tray"
[[ -z $(sway_player_views) ]] || e2e_fail "the player shows a window beside its icon: $(sway_player_views)"
sway_expect_trace_only

e2e_step "a click on the icon in waybar plays: the trace, yellow icon, the tone"
mark=$(trace_mark)
sound_mark=$(rig_record_mark "$recording")
sway_icon_click button1
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Starting playback" "Creating stream" \
  "Stream opened" "on_PlaybackStarts"
onset=$(sound_wait_onset "$SOUND_S" "$recording" "$sound_mark")
e2e_log "   first audible sample $onset s after the click"
sound_expect_tone "$recording" "$TONE_SPAN_S" "after the click"
sway_wait_icon_colour "$E2E_UI_DEADLINE_S" yellow

e2e_step "another click stops: grey icon, silence"
mark=$(trace_mark)
sway_icon_click button1
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Stopping playback" "clickOff"
sway_wait_icon_colour "$E2E_UI_DEADLINE_S" grey
sound_expect_silence "$recording" 2 "after the stop"

e2e_step "the right click opens waybar's menu of the item's own entries"
menu=$(sni_menu | cut -f2 | paste -sd'|')
[[ $menu == "$MENU_ENTRIES" ]] || e2e_fail "the item's dbusmenu reads '$menu', not '$MENU_ENTRIES'"
sway_menu_open
shown=$(cut -d' ' -f5- <<<"$SWAY_MENU" | paste -sd'|')
e2e_log "   the menu on the screen reads '$shown'"
ocr_matches "$shown" "^$MENU_SHOWN\$" || e2e_fail "the menu on the screen reads '$shown', not '$MENU_SHOWN'"

e2e_step "About from the menu: the player's box as a Wayland toplevel, closed with OK"
mark=$(trace_mark)
sway_menu_choose About
trace_wait "$E2E_UI_DEADLINE_S" "showAbout" "$mark"
sway_wait_player_view "$E2E_UI_DEADLINE_S"
e2e_log "   window: $(tr '\t' '|' <<<"$SWAY_VIEW")"
IFS=$'\t' read -r _ app_id shell _ title <<<"$SWAY_VIEW"
[[ $app_id == lumenharbor && $shell == xdg_shell && $title == Lumenharbor ]] \
  || e2e_fail "the About box is not a native toplevel 'Lumenharbor' of app lumenharbor: $SWAY_VIEW"
about=$(sway_view_lines | cut -d' ' -f5- | paste -sd' ')
ocr_matches "$about" "Lumenharbor.*Quillmark.*Orvik" || e2e_fail "the About box reads '$about'"
expect_no_gl_stack
sway_view_press_button
sway_wait_no_player_view "$E2E_UI_DEADLINE_S"
sway_expect_trace_only

e2e_step "Quit from the menu ends the player with status 0, its stderr its trace only"
mark=$(trace_mark)
sway_menu_open
sway_menu_choose Quit
player_wait_exit "$E2E_EXIT_DEADLINE_S"
((PLAYER_STATUS == 0)) || e2e_fail "Quit ended the player with status $PLAYER_STATUS"
trace_wait 1 "quitApp" "$mark"
player_expect_clean_trace
sway_expect_trace_only
sni_wait_no_items "$E2E_UI_DEADLINE_S"
(($(sni_notifications | grep -c .) == 1)) || e2e_fail "more than the one greeting was notified"

e2e_step "a start without a bar: the no-tray box, closed by the bar that comes"
sway_bar_stop
start_player --no-tray-icon later "$STATION_HOST" "${SWAY_PLAYER_ENV[@]}"
trace_wait "$NO_TRAY_BOX_S" "$NO_TRAY_LINE"
sway_wait_player_view "$E2E_UI_DEADLINE_S"
e2e_log "   window: $(tr '\t' '|' <<<"$SWAY_VIEW")"
ocr_matches "$(sway_view_lines | cut -d' ' -f5- | paste -sd' ')" "notificationarea" \
  || e2e_fail "the player's window is not the no-tray box"
sway_expect_trace_only
sway_bar_start
trace_wait "$E2E_UI_DEADLINE_S" "Closing the no-tray box"
sway_wait_no_player_view "$E2E_UI_DEADLINE_S"
sni_item_wait "$E2E_UI_DEADLINE_S"
sway_wait_bar_icon "$E2E_UI_DEADLINE_S"
sni_quit_from_menu
sway_expect_trace_only
(($(sni_notifications | grep -c .) == 1)) || e2e_fail "a later start greeted again"

e2e_pass
