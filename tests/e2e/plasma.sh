#!/usr/bin/env bash
# The road of one listening session on KDE Plasma 5: kwin_x11, kded5 and
# plasmashell on a session bus of the test's own; the player sees a Plasma
# session (XDG_CURRENT_DESKTOP=KDE, KDE_FULL_SESSION=true), so Qt loads
# Plasma's platform theme into it. The item is read over D-Bus as Plasma's
# tray reads it and found in the panel's tray by its picture; a first start
# greets with a Plasma notification; a real click in the tray plays (yellow
# icon, the 440 Hz tone), another one stops (grey, silence); the menu's Quit
# exits 0. What a listener who started the player from a terminal saw there
# is the player's trace and nothing else: no warning of Qt or of the
# platform theme (the player runs without Qt's X11 GL integration, and
# Plasma's theme tries an OpenGL context for Qt Quick while the application
# is built).
#
# Usage: plasma.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/plasma.sh"
e2e_begin "${1:-}"

STOPPED_TOOLTIP="Radio Lumenharbor.FM"
GREETING="Click this icon to start listening!"
STATION_OPEN_S=20        # click to playing
SOUND_S=10               # from playing to sound in the sink
TONE_SPAN_S=3            # length of the tone check
# The trace as start_player times it; every other kind of message is
# written without the time stamp, after its kind, so that a line without the
# stamp is one that is not the player's trace (Qt's and its plugins'
# warnings, or anything a library writes to standard error itself).
TRACE_ONLY_PATTERN="%{if-debug}$E2E_TIMED_PATTERN%{endif}%{if-info}info: %{message}%{endif}"
TRACE_ONLY_PATTERN+="%{if-warning}warning: %{message}%{endif}%{if-critical}critical: %{message}%{endif}"
TRACE_ONLY_PATTERN+="%{if-fatal}fatal: %{message}%{endif}"

# expect_only_the_trace: every line the player wrote is a message of its trace.
expect_only_the_trace() {
  local others
  others=$(grep -Ev '^ *[0-9]+\.[0-9]{3}\|' "$PLAYER_TRACE")
  [[ -z $others ]] || e2e_fail "besides its trace the player wrote $(grep -c . <<<"$others") line(s): $(
    head -n5 <<<"$others" | paste -sd'|')"
  e2e_log "   standard error: $(grep -c . "$PLAYER_TRACE") lines, all of them the trace"
}

rig_pulse_start || e2e_fail "no sound server"
plasma_desk_start
rig_station_start || e2e_fail "no station"
ping_server_start
recording="$RIG_DIR/played.raw"
rig_record_start "$recording" || e2e_fail "the recorder does not run"

e2e_step "first start in a Plasma session: the item in Plasma's tray, the greeting a Plasma notification"
e2e_user listener
start_player --no-tray-icon player 127.0.0.1 "${PLASMA_SESSION_VARS[@]}" \
  QT_MESSAGE_PATTERN="$TRACE_ONLY_PATTERN"
trace_expect_in_order "Creating tray icon" "Tray kind:  StatusNotifierItem"
sni_item_wait "$E2E_UI_DEADLINE_S"
e2e_log "   item $SNI_ITEM"
[[ $(sni_get Title) == Lumenharbor ]] || e2e_fail "the item's title is '$(sni_get Title)', not Lumenharbor"
[[ $(sni_get Status) == Active ]] || e2e_fail "the item's status is $(sni_get Status), not Active"
sni_watch_start
sni_expect_tooltip "$STOPPED_TOOLTIP"
[[ $(sni_get IconPixmap) == grey* ]] || e2e_fail "the icon is not grey before the click: $(sni_get IconPixmap)"
plasma_icon_wait "$E2E_UI_DEADLINE_S"
e2e_log "   the tray shows it at $PLASMA_ICON_X,$PLASMA_ICON_Y (difference $PLASMA_ICON_DIFFERENCE)"
sni_wait_notification "$E2E_UI_DEADLINE_S"
greeting=$(sni_notifications)
e2e_log "   notification: $(tr '\t' '|' <<<"$greeting")"
[[ $greeting == "Lumenharbor"$'\t'"lumenharbor"$'\t'"Lumenharbor"$'\t'"$GREETING" ]] \
  || e2e_fail "the greeting is not Lumenharbor's with desktop entry lumenharbor: $(tr '\t' '|' <<<"$greeting")"

e2e_step "a click on the icon in Plasma's tray plays: yellow icon, the tone"
mark=$(trace_mark)
watch_mark=$(sni_watch_mark)
sound_mark=$(rig_record_mark "$recording")
plasma_icon_click 1
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Starting playback" "Creating stream" \
  "Stream opened" "on_PlaybackStarts"
sni_wait_icon "$E2E_UI_DEADLINE_S" yellow "$watch_mark"
plasma_icon_wait "$E2E_UI_DEADLINE_S"
e2e_log "   the tray shows the yellow icon at $PLASMA_ICON_X,$PLASMA_ICON_Y"
onset=$(sound_wait_onset "$SOUND_S" "$recording" "$sound_mark")
e2e_log "   first audible sample $onset s after the click"
sound_expect_tone "$recording" "$TONE_SPAN_S" "after the click"

e2e_step "another click in the tray stops: grey icon, \"$STOPPED_TOOLTIP\", silence"
mark=$(trace_mark)
watch_mark=$(sni_watch_mark)
plasma_icon_click 1
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
trace_expect_in_order_after "$mark" "Tray icon leftclicked" "Stopping playback" "clickOff"
sni_wait_icon "$E2E_UI_DEADLINE_S" grey "$watch_mark"
sni_wait_tooltip "$E2E_UI_DEADLINE_S" "$STOPPED_TOOLTIP" "$watch_mark"
plasma_icon_wait "$E2E_UI_DEADLINE_S"
sound_expect_silence "$recording" 2 "after the stop"

e2e_step "the menu's Quit exits 0; standard error held the player's trace and nothing else"
sni_quit_from_menu
(($(sni_notifications | grep -c .) == 1)) || e2e_fail "more than the one greeting was notified"
expect_only_the_trace

e2e_pass
