#!/usr/bin/env bash
# Media controls reach the player over MPRIS2, driven with the real client
# playerctl on a private session bus, against a local Icecast2 station playing
# a 440 Hz tone: play-pause starts the station (the tone in the sound sink)
# and stops it (silence); the station's "Artist - Title" reaches the client
# as artist and title, with the station's picture as a PNG file of the
# player's cache, and the station's name is the title while stopped; the
# title follows a change made through Icecast's admin; the status stays
# "Playing" while the player reconnects to a source that broke off; Play
# while playing and Stop while stopped change nothing; Pause stops the live
# station; every change reaches a client that follows it
# (PropertiesChanged); Quit ends the player with status 0. Last, a player
# whose session bus cannot be reached says so once and plays as before.
#
# The session bus has no StatusNotifierWatcher, so the tray icon is still the
# XEmbed one, clicked and read as in the other tests.
#
# Usage: mpris.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
e2e_begin "${1:-}"

FIRST_TITLE="Harbor Lights - Opening Tone"
FIRST_ARTIST="Harbor Lights"  # FIRST_TITLE as the player shows it to media controls
FIRST_SONG="Opening Tone"
SECOND_TITLE="Rock <b>&</b> Roll"  # no " - ": the whole title, no artist
STATION_NAME="Lumenharbor.FM"  # the title while there is none
PLAYER_BUS_NAME=lumenharbor
REGISTERED_LINE="MPRIS player registered as org.mpris.MediaPlayer2.lumenharbor"
NO_BUS_LINE="MPRIS is not available: no session bus"
BUS_START_S=10           # dbus-daemon to answer
STATION_OPEN_S=15        # request to title, and a restarted source to playing
SOUND_S=10               # from playing to sound in the sink
TITLE_CHANGE_S=10        # admin update to the new title at the client
TONE_SPAN_S=3            # length of each tone check
SILENCE_SPAN_S=2         # length of each silence check

# control ARGS...: playerctl for this player; a failing command fails the test.
control() {
  local out
  out=$(playerctl -p "$PLAYER_BUS_NAME" "$@" 2>&1) || e2e_fail "playerctl $* failed: $out"
  printf '%s' "$out"
}

# control_quiet ARGS...: playerctl's answer, nothing when it has none.
control_quiet() { playerctl -p "$PLAYER_BUS_NAME" "$@" 2>/dev/null; }

_control_reads() { [[ $(control_quiet "${@:2}") == "$1" ]]; }

# control_wait SECONDS VALUE ARGS...: wait until `playerctl ARGS` prints VALUE.
control_wait() {
  local seconds=$1 value=$2
  shift 2
  rig_wait_until "$seconds" "playerctl $* to read '$value'" _control_reads "$value" "$@" \
    || e2e_fail "playerctl $* reads '$(control_quiet "$@")', not '$value'"
}

# follow_start NAME WHAT...: `playerctl --follow WHAT` into $RIG_DIR/NAME.txt:
# a line for each change the client is told of, so only PropertiesChanged
# (a client that follows never asks again) brings it there.
follow_start() {
  local name=$1
  shift
  : >"$RIG_DIR/$name.txt"
  rig_spawn_to "$RIG_DIR/$name.txt" "$name" stdbuf -oL playerctl -p "$PLAYER_BUS_NAME" --follow \
    "$@" || e2e_fail "could not start playerctl --follow $*"
}

# follow_mark NAME: the lines followed so far; later waits look after them.
follow_mark() { wc -l <"$RIG_DIR/$1.txt"; }

_follow_has_after() { tail -n +"$(($2 + 1))" "$RIG_DIR/$1.txt" | grep -qFx -- "$3"; }

# follow_wait SECONDS NAME LINE MARK: wait until NAME shows LINE after MARK.
follow_wait() {
  rig_wait_until "$1" "playerctl --follow ($2) to show '$3'" _follow_has_after "$2" "$4" "$3" \
    || e2e_fail "the client following $2 was not told '$3' (it saw: $(tail -n +"$(($4 + 1))" \
      "$RIG_DIR/$2.txt" | tr '\n' '|'))"
}

# follow_expect_none NAME LINE MARK: NAME has not shown LINE after MARK.
follow_expect_none() {
  ! _follow_has_after "$1" "$3" "$2" || e2e_fail "the client following $1 was told '$2'"
}

# expect_art WHEN: the art URL names the station's picture, a PNG file in the
# player's cache folder.
expect_art() {
  local url path
  url=$(control metadata mpris:artUrl)
  [[ $url == "file://$PLAYER_CACHE/"* ]] || e2e_fail "the art URL $1 is '$url', not a file in $PLAYER_CACHE"
  path=$(python3 -c 'import sys, urllib.parse as u; print(u.unquote(u.urlsplit(sys.argv[1]).path))' "$url")
  [[ -f $path ]] || e2e_fail "the art file $path is not there $1"
  [[ $(head -c 8 "$path" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] \
    || e2e_fail "the art file $path is not a PNG $1"
}

e2e_listening_desk
session_bus_start "$BUS_START_S" "$RIG_DIR/session-bus"
rig_station_set_title /256 "$FIRST_TITLE" || e2e_fail "could not set the first title"
recording="$RIG_DIR/played.raw"
rig_record_start "$recording" || e2e_fail "the recorder does not run"

e2e_step "start on a session bus: the player registers, stopped, with the station's name and picture"
e2e_user listener
PLAYER_CACHE="$E2E_HOME/.cache"
start_player player 127.0.0.1 XDG_CACHE_HOME="$PLAYER_CACHE"
trace_wait "$E2E_UI_DEADLINE_S" "$REGISTERED_LINE"
(($(trace_lines | grep -c '^MPRIS is not available') == 0)) || e2e_fail "MPRIS said it is not available"
[[ $(playerctl -l 2>&1) == "$PLAYER_BUS_NAME" ]] || e2e_fail "playerctl -l lists '$(playerctl -l 2>&1)'"
[[ $(control status) == Stopped ]] || e2e_fail "status before any request: '$(control_quiet status)'"
[[ $(control metadata title) == "$STATION_NAME" ]] \
  || e2e_fail "the title while stopped: '$(control_quiet metadata title)'"
[[ -z $(control_quiet metadata artist) ]] \
  || e2e_fail "an artist while stopped: '$(control_quiet metadata artist)'"
expect_art "while stopped"
[[ $(icon_colour) == grey ]] || e2e_fail "the icon is not grey at the start"
follow_start follow-status status
follow_start follow-title metadata title
e2e_wait "$E2E_UI_DEADLINE_S" "the status follower's first line" test -s "$RIG_DIR/follow-status.txt"

e2e_step "play-pause starts the station: Playing, artist and title, the tone, a yellow icon"
mark=$(trace_mark)
status_mark=$(follow_mark follow-status)
title_mark=$(follow_mark follow-title)
sound_mark=$(rig_record_mark "$recording")
control play-pause >/dev/null
trace_wait "$STATION_OPEN_S" "Updating track info:  \"$FIRST_TITLE\"" "$mark"
trace_expect_in_order_after "$mark" "MPRIS request: PlayPause" "Starting playback" \
  "Creating stream" "Stream opened" "on_PlaybackStarts"
follow_wait "$E2E_UI_DEADLINE_S" follow-status Playing "$status_mark"
follow_wait "$E2E_UI_DEADLINE_S" follow-title "$FIRST_SONG" "$title_mark"
[[ $(control metadata title) == "$FIRST_SONG" ]] \
  || e2e_fail "metadata title: '$(control_quiet metadata title)'"
[[ $(control metadata artist) == "$FIRST_ARTIST" ]] \
  || e2e_fail "metadata artist: '$(control_quiet metadata artist)'"
# xesam:artist is a list of strings, as MPRIS has it.
metadata_text=$(gdbus call --session --dest "org.mpris.MediaPlayer2.$PLAYER_BUS_NAME" \
  --object-path /org/mpris/MediaPlayer2 --method org.freedesktop.DBus.Properties.Get \
  org.mpris.MediaPlayer2.Player Metadata 2>&1) \
  || e2e_fail "gdbus could not read the metadata: $metadata_text"
grep -qF "'xesam:artist': <['$FIRST_ARTIST']>" <<<"$metadata_text" \
  || e2e_fail "xesam:artist is not a list of one string: $metadata_text"
expect_art "while playing"
# playerctl writes an object path between single quotes.
[[ $(control metadata mpris:trackid | tr -d "'") == /org/lumenharbor/track/[0-9]* ]] \
  || e2e_fail "track id $(control_quiet metadata mpris:trackid)"
icon_wait_colour "$E2E_UI_DEADLINE_S" yellow
onset=$(sound_wait_onset "$SOUND_S" "$recording" "$sound_mark")
e2e_log "   first audible sample $onset s after play-pause"
sound_expect_tone "$recording" "$TONE_SPAN_S" "after play-pause"

e2e_step "a title change through the station's admin reaches the client"
title_mark=$(follow_mark follow-title)
rig_station_set_title /256 "$SECOND_TITLE" || e2e_fail "could not change the title"
follow_wait "$TITLE_CHANGE_S" follow-title "$SECOND_TITLE" "$title_mark"
[[ $(control metadata title) == "$SECOND_TITLE" ]] || e2e_fail "metadata title: '$(control_quiet metadata title)'"
[[ -z $(control_quiet metadata artist) ]] \
  || e2e_fail "an artist for '$SECOND_TITLE': '$(control_quiet metadata artist)'"

e2e_step "play while playing changes nothing"
mark=$(trace_mark)
status_mark=$(follow_mark follow-status)
control play >/dev/null
trace_wait "$E2E_UI_DEADLINE_S" "MPRIS request: Play (ignored)" "$mark"
sound_expect_tone "$recording" "$TONE_SPAN_S" "after play while playing"
(($(trace_count "Stopping playback" "$mark") + $(trace_count "Starting playback" "$mark") == 0)) \
  || e2e_fail "play while playing stopped or restarted the station"
[[ $(control status) == Playing ]] || e2e_fail "status after play while playing: '$(control_quiet status)'"
follow_expect_none follow-status Stopped "$status_mark"

e2e_step "the source breaks off: a red icon, and the status stays Playing while it reconnects"
mark=$(trace_mark)
status_mark=$(follow_mark follow-status)
rig_station_source_stop /256 || e2e_fail "could not stop the source"
trace_wait "$STATION_OPEN_S" "Sync lost. We need to reconnect" "$mark"
icon_wait_colour "$E2E_UI_DEADLINE_S" red
trace_wait_count "$E2E_UI_DEADLINE_S" "Retry ping" 2 "$mark"
[[ $(control status) == Playing ]] || e2e_fail "status while reconnecting: '$(control_quiet status)'"
follow_expect_none follow-status Stopped "$status_mark"
sound_mark=$(rig_record_mark "$recording")
mark=$(trace_mark)
rig_station_source_start /256 || e2e_fail "could not restart the source"
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
icon_wait_colour "$E2E_UI_DEADLINE_S" yellow
sound_wait_onset "$STATION_OPEN_S" "$recording" "$sound_mark" >/dev/null
sound_expect_tone "$recording" "$TONE_SPAN_S" "after the source returned"
[[ $(control status) == Playing ]] || e2e_fail "status after the source returned: '$(control_quiet status)'"
follow_expect_none follow-status Stopped "$status_mark"
# A new source starts without a title; the station's admin gives it one.
title_mark=$(follow_mark follow-title)
rig_station_set_title /256 "$FIRST_TITLE" || e2e_fail "could not set the title again"
follow_wait "$TITLE_CHANGE_S" follow-title "$FIRST_SONG" "$title_mark"

e2e_step "play-pause stops: Stopped, the station's name as title, silence, a grey icon"
mark=$(trace_mark)
status_mark=$(follow_mark follow-status)
title_mark=$(follow_mark follow-title)
control play-pause >/dev/null
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
trace_expect_in_order_after "$mark" "MPRIS request: PlayPause" "Stopping playback" "clickOff"
follow_wait "$E2E_UI_DEADLINE_S" follow-status Stopped "$status_mark"
follow_wait "$E2E_UI_DEADLINE_S" follow-title "$STATION_NAME" "$title_mark"
[[ $(control metadata title) == "$STATION_NAME" ]] \
  || e2e_fail "the title after the stop: '$(control_quiet metadata title)'"
[[ -z $(control_quiet metadata artist) ]] \
  || e2e_fail "an artist after the stop: '$(control_quiet metadata artist)'"
icon_wait_colour "$E2E_UI_DEADLINE_S" grey
sound_expect_silence "$recording" "$SILENCE_SPAN_S" "after play-pause stopped"

e2e_step "stop while stopped changes nothing; play starts; pause stops the live station"
mark=$(trace_mark)
control stop >/dev/null
trace_wait "$E2E_UI_DEADLINE_S" "MPRIS request: Stop (ignored)" "$mark"
(($(trace_count "Starting playback" "$mark") + $(trace_count "Stopping playback" "$mark") == 0)) \
  || e2e_fail "stop while stopped started or stopped the station"
[[ $(control status) == Stopped ]] || e2e_fail "status after stop while stopped: '$(control_quiet status)'"
mark=$(trace_mark)
status_mark=$(follow_mark follow-status)
sound_mark=$(rig_record_mark "$recording")
control play >/dev/null
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
trace_expect_in_order_after "$mark" "MPRIS request: Play" "Starting playback" "on_PlaybackStarts"
follow_wait "$E2E_UI_DEADLINE_S" follow-status Playing "$status_mark"
sound_wait_onset "$STATION_OPEN_S" "$recording" "$sound_mark" >/dev/null
sound_expect_tone "$recording" "$TONE_SPAN_S" "after play"
mark=$(trace_mark)
status_mark=$(follow_mark follow-status)
control pause >/dev/null
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
trace_expect_in_order_after "$mark" "MPRIS request: Pause" "Stopping playback" "clickOff"
follow_wait "$E2E_UI_DEADLINE_S" follow-status Stopped "$status_mark"
icon_wait_colour "$E2E_UI_DEADLINE_S" grey
sound_expect_silence "$recording" "$SILENCE_SPAN_S" "after pause"

e2e_step "Quit ends the player with status 0, as the menu's Quit does"
mark=$(trace_mark)
started=$(date +%s%N)
# playerctl 2.4 has no quit command: the root interface's Quit is called
# with dbus-send, which also waits for the player's reply.
reply=$(dbus-send --session --print-reply --reply-timeout="$((E2E_EXIT_DEADLINE_S * 1000))" \
  --dest="org.mpris.MediaPlayer2.$PLAYER_BUS_NAME" /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Quit 2>&1) || e2e_fail "Quit got no reply: $reply"
player_wait_exit "$E2E_EXIT_DEADLINE_S"
((PLAYER_STATUS == 0)) || e2e_fail "Quit ended the player with status $PLAYER_STATUS"
e2e_log "   Quit took $(e2e_seconds_since "$started") s"
trace_expect_in_order_after "$mark" "MPRIS request: Quit" "quitApp"
player_expect_clean_trace
e2e_wait "$E2E_UI_DEADLINE_S" "the player to leave the bus" test -z "$(playerctl -l 2>/dev/null)"

e2e_step "a session bus that cannot be reached: said once, and the player plays as before"
DBUS_SESSION_BUS_ADDRESS="unix:path=$RIG_DIR/no-such-bus"
start_player player-without-bus 127.0.0.1
trace_wait "$E2E_UI_DEADLINE_S" "$NO_BUS_LINE"
(($(trace_lines | grep -c '^MPRIS') == 1)) || e2e_fail "more than one MPRIS line: $(trace_lines | grep '^MPRIS' | tr '\n' '|')"
mark=$(trace_mark)
sound_mark=$(rig_record_mark "$recording")
icon_click 1
trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
sound_wait_onset "$STATION_OPEN_S" "$recording" "$sound_mark" >/dev/null
sound_expect_tone "$recording" "$TONE_SPAN_S" "after a click without a session bus"
quit_player
e2e_finish
