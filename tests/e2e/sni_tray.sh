#!/usr/bin/env bash
# The road of one listening session on a StatusNotifier tray: XFCE's panel
# with its status tray and xfce4-notifyd on a session bus of the test's own.
# The item is read over D-Bus as the panel reads it (the watcher's list, the
# item's title, tooltip, icon pixmap and status, its dbusmenu) and clicked in
# the panel with real clicks; the panel's own drawing and tooltip are read
# from screenshots. A first start greets with a notification in the name of
# the desktop entry; a click starts the station (tooltip "Buffering N%",
# then the title, its markup-like characters shown as they are, yellow icon,
# the 440 Hz tone); a title change reaches the tooltip; the station's source
# breaks off (red icon, "Connection lost: Reconnecting...") and comes back
# (yellow, the tone); a click stops (grey, "Radio Lumenharbor.FM", silence);
# the menu's Quit exits 0 and the item leaves the watcher.
#
# The player reaches the station through a relay on 127.0.0.2:8000 that sends
# the first bytes of each connection slowly, so that buffering lasts a few
# seconds.
#
# Usage: sni_tray.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/sni.sh"
e2e_begin "${1:-}"

RELAY_HOST=127.0.0.2
SLOW_BYTES=60000         # about two seconds of the 256 kbit/s stream ...
SLOW_RATE=20000          # ... sent over three seconds
FIRST_TITLE='Rock <b>&</b> Roll'
SECOND_TITLE="Quiet Current - Second Tone"
STOPPED_TOOLTIP="Radio Lumenharbor.FM"
LOST_TOOLTIP="Connection lost: Reconnecting..."
GREETING="Click this icon to start listening!"
MENU_ENTRIES="About|Lumenharbor.FM|Harvel-Dromnis|Orvik.Camera|-|Quit"
STATION_OPEN_S=20        # click to title, and a restarted source to playing
SOUND_S=10               # from playing to sound in the sink
TITLE_CHANGE_S=10        # admin update to the new title in the trace
TONE_SPAN_S=3            # length of each tone check

# expect_buffering_then_title MARK TITLE: after MARK the item announced
# "Buffering N%" tooltips, then TITLE, and no buffering after the title.
expect_buffering_then_title() {
  local order
  order=$(sni_watched tooltip "$1" | python3 "$E2E_LIB_DIR/buffering_then_title.py" "$2")
  [[ -z $order ]] || e2e_fail "tooltips after the click: $order ($(sni_watched tooltip "$1" | tr '\n' '|'))"
}

rig_pulse_start || e2e_fail "no sound server"
sni_desk_start
rig_station_start || e2e_fail "no station"
ping_server_start
relay_start slow-relay "$RELAY_HOST" --slow-bytes "$SLOW_BYTES" --slow-rate "$SLOW_RATE"
rig_station_set_title /256 "$FIRST_TITLE" || e2e_fail "could not set the first title"
recording="$RIG_DIR/played.raw"
rig_record_start "$recording" || e2e_fail "the recorder does not run"

e2e_step "first start on a StatusNotifier tray: the item, its names, the greeting"
e2e_user listener
start_player --no-tray-icon player "$RELAY_HOST"
trace_expect_in_order "Creating tray icon" "Tray kind:  StatusNotifierItem"
sni_item_wait "$E2E_UI_DEADLINE_S"
e2e_log "   item $SNI_ITEM"
(($(sni_items_count) == 1)) || e2e_fail "the watcher lists $(sni_items_count) items, not the player's one"
[[ $(sni_get Title) == Lumenharbor ]] || e2e_fail "the item's title is '$(sni_get Title)', not Lumenharbor"
sni_watch_start
sni_expect_tooltip "$STOPPED_TOOLTIP"
[[ $(sni_get IconPixmap) == grey* ]] || e2e_fail "the icon is not grey before the click: $(sni_get IconPixmap)"
icon_embedded && e2e_fail "the player docked an XEmbed icon beside its StatusNotifierItem"
sni_wait_notification "$E2E_UI_DEADLINE_S"
greeting=$(sni_notifications)
e2e_log "   notification: $(tr '\t' '|' <<<"$greeting")"
[[ $greeting == "Lumenharbor"$'\t'"lumenharbor"$'\t'"Lumenharbor"$'\t'"$GREETING" ]] \
  || e2e_fail "the greeting is not Lumenharbor's with desktop entry lumenharbor: $(tr '\t' '|' <<<"$greeting")"
[[ $(sni_get Status) == Active ]] || e2e_fail "the item's status is $(sni_get Status), not Active"
sni_panel_wait_colour "$E2E_UI_DEADLINE_S" grey
sni_tooltip_wait "$E2E_UI_DEADLINE_S" "^Radio.?Lumenharbor\.?FM$" >/dev/null

e2e_step "click in the panel: buffering, then the title as it is, yellow icon, tone"
mark=$(trace_mark)
watch_mark=$(sni_watch_mark)
sound_mark=$(rig_record_mark "$recording")
sni_icon_click 1
trace_wait "$STATION_OPEN_S" "Updating track info:  \"$FIRST_TITLE\"" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Starting playback" "Creating stream" \
  "Stream opened" "on_PlaybackStarts"
sni_wait_tooltip "$E2E_UI_DEADLINE_S" "$FIRST_TITLE" "$watch_mark"
expect_buffering_then_title "$watch_mark" "$FIRST_TITLE"
sni_expect_tooltip "$FIRST_TITLE"
sni_wait_icon "$E2E_UI_DEADLINE_S" yellow "$watch_mark"
sni_panel_wait_colour "$E2E_UI_DEADLINE_S" yellow
onset=$(sound_wait_onset "$SOUND_S" "$recording" "$sound_mark")
e2e_log "   first audible sample $onset s after the click"
sound_expect_tone "$recording" "$TONE_SPAN_S" "after the click"
shown=$(sni_tooltip_wait "$E2E_UI_DEADLINE_S" "^Rock<b>&</b>Roll$")
e2e_log "   the panel's tooltip reads '$shown'"

e2e_step "a title change through the station's admin reaches the item's tooltip"
mark=$(trace_mark)
watch_mark=$(sni_watch_mark)
sound_mark=$(rig_record_mark "$recording")
rig_station_set_title /256 "$SECOND_TITLE" || e2e_fail "could not change the title"
trace_wait "$TITLE_CHANGE_S" "Updating track info:  \"$SECOND_TITLE\"" "$mark"
sni_wait_tooltip "$E2E_UI_DEADLINE_S" "$SECOND_TITLE" "$watch_mark"
sleep 1
sound_expect_tone_since "$recording" "$sound_mark" "across the title change"

e2e_step "the source breaks off: red icon, \"$LOST_TOOLTIP\""
mark=$(trace_mark)
watch_mark=$(sni_watch_mark)
rig_station_source_stop /256 || e2e_fail "could not stop the source"
trace_wait "$STATION_OPEN_S" "Sync lost. We need to reconnect" "$mark"
sni_wait_icon "$E2E_UI_DEADLINE_S" red "$watch_mark"
sni_wait_tooltip "$E2E_UI_DEADLINE_S" "$LOST_TOOLTIP" "$watch_mark"
sni_panel_wait_colour "$E2E_UI_DEADLINE_S" red
trace_wait_count "$E2E_UI_DEADLINE_S" "Retry ping" 2 "$mark"
sound_mark=$(rig_record_mark "$recording")

e2e_step "the source returns: yellow icon, the tone"
mark=$(trace_mark)
watch_mark=$(sni_watch_mark)
rig_station_source_start /256 || e2e_fail "could not restart the source"
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
sni_wait_icon "$E2E_UI_DEADLINE_S" yellow "$watch_mark"
sni_panel_wait_colour "$E2E_UI_DEADLINE_S" yellow
sound_wait_onset "$STATION_OPEN_S" "$recording" "$sound_mark" >/dev/null
sound_expect_tone "$recording" "$TONE_SPAN_S" "after the source returned"

e2e_step "a click in the panel stops: grey icon, \"$STOPPED_TOOLTIP\", silence"
mark=$(trace_mark)
watch_mark=$(sni_watch_mark)
sni_icon_click 1
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Stopping playback" "clickOff"
sni_wait_icon "$E2E_UI_DEADLINE_S" grey "$watch_mark"
sni_wait_tooltip "$E2E_UI_DEADLINE_S" "$STOPPED_TOOLTIP" "$watch_mark"
sni_panel_wait_colour "$E2E_UI_DEADLINE_S" grey
sound_expect_silence "$recording" 2 "after the stop"

e2e_step "the menu over dbusmenu; its Quit exits 0 and the item leaves the watcher"
menu=$(sni_menu | cut -f2 | paste -sd'|')
[[ $menu == "$MENU_ENTRIES" ]] || e2e_fail "the menu reads '$menu', not '$MENU_ENTRIES'"
sni_quit_from_menu
sni_wait_no_items "$E2E_UI_DEADLINE_S"
(($(trace_count "No system tray: the icon cannot be shown") == 0)) \
  || e2e_fail "the player said there was no tray"
(($(sni_notifications | grep -c .) == 1)) || e2e_fail "more than the one greeting was notified"

e2e_pass
