#!/usr/bin/env bash
# The machine under the player misbehaves while the station plays:
# - the player is suspended (SIGSTOP) for 40 s and then resumed: sound is
#   back, and stays, within 6 s, and the player still runs;
# - the sound server is killed and comes back 2 s later on the same socket
#   with the same sink: sound is back, and stays, within 6 s of its return,
#   with no click.
# The script runs in a network namespace of its own.
#
# Usage: suspend_and_sound_server.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
e2e_private_network "$0" "$@"
e2e_begin "${1:-}"

SUSPEND_S=40
SERVER_AWAY_S=2
SOUND_BACK_WITHIN_S=6
# How long after the resume (or the server's return) the sound is watched:
# it must have come back by SOUND_BACK_WITHIN_S and then not break again.
WATCH_S=10
# The sound that comes back must be the tone, whole, for this long.
TONE_SPAN_S=3
STATION_OPEN_S=20
STEADY_S=3

# expect_sound_back WHAT FILE MARK: watch FILE from byte MARK (the event) for
# WATCH_S; the sound that lasts to the end must have begun within
# SOUND_BACK_WITHIN_S. Sets SETTLED_BYTE where that sound begins.
expect_sound_back() {
  local what=$1 file=$2 mark=$3 spans settled
  spans=$(sound_watch "$file" "$mark" "$WATCH_S")
  e2e_log "   $what: $spans"
  settled=$(json_field "$spans" settled_s)
  if [[ $settled == null ]]; then
    e2e_unmet "$what: silent at the end of ${WATCH_S} s"
    return 1
  fi
  e2e_require_at_most "$what: seconds to lasting sound" "$settled" "$SOUND_BACK_WITHIN_S"
  SETTLED_BYTE=$(sound_byte_after "$mark" "$settled")
}

recording="$RIG_DIR/played.raw"
e2e_listening_desk "$recording"
e2e_user listener
start_player player 127.0.0.1

click_until_heard "$recording" "$STEADY_S" "before the suspend"

e2e_step "the player is suspended for ${SUSPEND_S} s"
kill -STOP "$PLAYER_PID" || e2e_fail "could not stop the player"
sleep "$SUSPEND_S"
mark=$(rig_record_mark "$recording")
kill -CONT "$PLAYER_PID" || e2e_fail "could not resume the player"
e2e_step "the player is resumed"
expect_sound_back "after the ${SUSPEND_S} s suspend" "$recording" "$mark"
player_alive || e2e_fail "the player ended after it was resumed"
[[ $(icon_colour) == yellow ]] || e2e_unmet "after the suspend the icon is $(icon_colour), not yellow"

e2e_step "the sound server is killed"
sound_wait_onset "$STATION_OPEN_S" "$recording" "$(rig_record_mark "$recording")" >/dev/null
rig_pulse_kill || e2e_fail "could not kill the sound server"
away_ns=$(e2e_now_ns)
rig_record_stop
# Recorded from the moment the server is back: byte 0 is its return.
recording="$RIG_DIR/played-after-server.raw"
rig_record_start_early "$recording" || e2e_fail "the recorder does not run again"
e2e_sleep_until $((away_ns + SERVER_AWAY_S * 1000000000))
restart_ns=$(e2e_now_ns)
rig_pulse_start || e2e_fail "the sound server did not come back"
e2e_step "the sound server is back ($(e2e_seconds_since "$restart_ns") s to start it)"
e2e_wait "$E2E_UI_DEADLINE_S" "the recorder to receive bytes again" test -s "$recording"
if expect_sound_back "after the sound server's return" "$recording" 0; then
  report=$(e2e_analyze tone "$recording" --start-byte "$SETTLED_BYTE" \
    --end-byte "$(sound_byte_after "$SETTLED_BYTE" "$TONE_SPAN_S")")
  e2e_log "   tone after the sound server's return: $report"
  [[ $(json_field "$report" clicks) == "[]" ]] || e2e_unmet "clicks after the sound server's return"
  [[ $(json_field "$report" whole) == True ]] \
    || e2e_unmet "after the sound server's return the 440 Hz tone is not heard whole"
fi
player_alive || e2e_fail "the player ended after the sound server's return"
player_expect_clean_trace

e2e_finish
