#!/usr/bin/env bash
# The player on a desktop whose sound goes through PipeWire, as on Debian 12's
# GNOME: pipewire, WirePlumber and pipewire-pulse with a null sink instead of
# PulseAudio. The player is a PulseAudio client of pipewire-pulse: a click
# starts the station, its stream sits on the PipeWire sink, the 440 Hz tone is
# heard whole for several seconds, the title shows in trace and tooltip; a
# click stops it (silence, grey icon) and Quit exits 0.
#
# On a busy machine PipeWire now and then runs a cycle of its graph late, even
# from its realtime threads, and the sink plays that cycle as silence whatever
# its clients hold (paplay's tone shows the same); two such cycles have come
# in a row, and a click with no gap at all has come too. So the tone may have
# gaps of up to PASSED_CYCLES cycles, and clicks are listed but not judged:
# what is the player's to do is checked directly, in that pipewire-pulse
# never ran out of the player's sound while it played. The sound itself is
# judged sample by sample in the engine's tests through PulseAudio.
#
# Usage: pipewire.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
e2e_begin "${1:-}"

TITLE="Harbor Lights - Through PipeWire"
STATION_OPEN_S=15   # click to playing
TONE_SPAN_S=6       # the tone checked whole, after the sound arrived
SILENCE_S=2         # after the stop
PASSED_CYCLES=3     # the longest gap of the sink's own passed over, in cycles

# player_sink_inputs: how many streams of the current player the sound
# server holds (PipeWire names the client process in each stream).
player_sink_inputs() {
  pactl list sink-inputs | grep -c "application.process.id = \"$PLAYER_PID\""
}
_player_has_sink_input() { (($(player_sink_inputs) > 0)); }

e2e_step "PipeWire with pipewire-pulse as the sound server"
rig_pipewire_start || e2e_fail "PipeWire did not start"
server=$(rig_sound_server_name)
e2e_log "   pactl info: Server Name: $server"
[[ $server == *"on PipeWire"* ]] || e2e_fail "the sound server is '$server', not PipeWire"
E2E_TONE_PASSED_GAP_S=$(rig_pipewire_cycles_s "$PASSED_CYCLES")
E2E_TONE_PASS_CLICKS=1
rig_x_start || e2e_fail "no virtual desktop"
rig_station_start || e2e_fail "no station"
ping_server_start
rig_station_set_title /256 "$TITLE" || e2e_fail "could not set the title"
recording="$RIG_DIR/played.raw"
# PipeWire runs its whole graph in the cycle the most hurried client asks
# for. A recorder at the rig's usual 10 ms would drive the sink, and the
# player's stream with it, in 10 ms cycles, which no desktop radio meets (the
# player alone asks for far longer ones); at 100 ms the cycles are ten times
# longer, and the stop is still seen within the silence span.
RECORD_LATENCY_MS=100
rig_record_start "$recording" "$RECORD_LATENCY_MS" || e2e_fail "the recorder does not run"

e2e_user listener
start_player player 127.0.0.1
[[ $(icon_colour) == grey ]] || e2e_fail "the icon is not grey before the click"

click_until_heard "$recording" "$TONE_SPAN_S" "through PipeWire"
e2e_wait "$E2E_UI_DEADLINE_S" "the player's stream on the PipeWire sink" _player_has_sink_input
pactl list sink-inputs | grep -E 'application.process.id|node.name|media.name' | sed 's/^/   /' >&2
trace_wait "$STATION_OPEN_S" "Updating track info:  \"$TITLE\""
icon_wait_colour "$E2E_UI_DEADLINE_S" yellow
tooltip_wait "$E2E_UI_DEADLINE_S" "Harbor.?Lights.?-.?Through.?PipeWire" >/dev/null
underflows=$(rig_pipewire_underflows Lumenharbor) \
  || e2e_fail "pipewire-pulse's log shows no stream of the player"
e2e_log "   underflows of the player's stream in pipewire-pulse: $underflows"
((underflows == 0)) || e2e_fail "pipewire-pulse ran out of the player's sound $underflows time(s)"

e2e_step "a click stops: grey icon, silence"
mark=$(trace_mark)
icon_click 1
trace_wait "$E2E_UI_DEADLINE_S" "clickOff" "$mark"
icon_wait_colour "$E2E_UI_DEADLINE_S" grey
sound_expect_silence "$recording" "$SILENCE_S" "after the stop"

e2e_step "Quit exits 0"
quit_player
e2e_finish
