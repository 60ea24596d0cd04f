#!/usr/bin/env bash
# The network between player and station freezes while the station plays:
# every packet either way is silently dropped for a while, then flows again.
# - 1.5 s: the listener hears no gap;
# - 20 s and 90 s: within 15 s the icon is red and the tooltip reads
#   "Connection lost: Reconnecting..."; sound is back within 4 s of the
#   network's return and the icon is yellow again; after the 90 s freeze the
#   player's threads, open files and anonymous memory are where they were
#   before it.
#
# The player reaches the station through a relay on 127.0.0.2:8000, and the
# freeze drops the traffic of that address only: the station's source and
# its admin keep working. The script runs in a network namespace of its own.
#
# Usage: network_freeze.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
e2e_private_network "$0" "$@"
e2e_begin "${1:-}"

PLAYER_HOST=127.0.0.2
STATION_PORT=8000
SHORT_FREEZE_S=1.5
# After a short freeze the buffer runs low and fills again: this much sound
# from the freeze on is listened to for a gap.
SHORT_FREEZE_WINDOW_S=10
LONG_FREEZES_S=(20 90)
RED_WITHIN_S=15
SOUND_BACK_WITHIN_S=4
# Sound that has not come back this long after the network's return is not
# coming back: nothing more can be measured.
SOUND_BACK_GIVE_UP_S=60
STATION_OPEN_S=20
STEADY_S=5               # playing before each freeze, so the buffer is full
TONE_SPAN_S=3
ANON_GROWTH_LIMIT_KB=3072
LOST_TOOLTIP_REGEX="Connection.?lost.?.?Reconnecting"

freeze() { rig_net_drop "$PLAYER_HOST" "$STATION_PORT" || e2e_fail "nftables refused the drop rules"; }
thaw() { rig_net_restore || e2e_fail "nftables could not lift the drop rules"; }

_reconnecting_after() { _trace_has_after "$1" "Sync lost. We need to reconnect"; }

# seconds_to_reconnecting LIMIT_NS MARK: watch the trace after MARK until the
# player turns to reconnecting (the line that comes with the red icon and
# its tooltip); print the seconds since the freeze began (FREEZE_NS), or
# "never" when LIMIT_NS passes first.
seconds_to_reconnecting() {
  local left_ns=$(($1 - $(e2e_now_ns)))
  if ((left_ns > 0)) && rig_wait_until "$(e2e_ns_as_seconds "$left_ns")" \
    "the player to turn to reconnecting" _reconnecting_after "$2"; then
    e2e_seconds_since "$FREEZE_NS"
  else
    echo never
  fi
}

# expect_playing_again WHAT FROM_BYTE: the icon is yellow, and the
# TONE_SPAN_S of sound from FROM_BYTE on are the tone, whole.
expect_playing_again() {
  local what=$1 from=$2 report end
  end=$(sound_byte_after "$from" "$TONE_SPAN_S")
  rig_wait_until "$E2E_UI_DEADLINE_S" "icon yellow" _colour_is yellow icon_colour \
    || e2e_unmet "$what: the icon is $(icon_colour), not yellow"
  e2e_wait "$((TONE_SPAN_S + 10))" "${TONE_SPAN_S}s of recording" _record_reached "$recording" "$end"
  report=$(e2e_analyze tone "$recording" --start-byte "$from" --end-byte "$end")
  e2e_log "   tone ($what): $report"
  [[ $(json_field "$report" whole) == True ]] || e2e_unmet "$what: the 440 Hz tone is not heard whole"
}

# long_freeze SECONDS: freeze, watch the icon turn red, thaw, time the sound.
long_freeze() {
  local seconds=$1 red trace_at mark onset tooltip_read_text
  e2e_step "the network freezes for ${seconds} s"
  trace_at=$(trace_mark)
  FREEZE_NS=$(e2e_now_ns)
  freeze
  red=$(seconds_to_reconnecting $((FREEZE_NS + seconds * 1000000000)) "$trace_at")
  if [[ $red == never ]]; then
    e2e_unmet "${seconds} s freeze: the player never turned to reconnecting"
  else
    e2e_require_at_most "${seconds} s freeze: seconds to reconnecting (red icon)" "$red" "$RED_WITHIN_S"
    rig_wait_until "$E2E_UI_DEADLINE_S" "icon red" _colour_is red icon_colour \
      || e2e_unmet "${seconds} s freeze: reconnecting, but the icon is $(icon_colour), not red"
    e2e_log "   ${seconds} s freeze: icon seen red $(e2e_seconds_since "$FREEZE_NS") s after the freeze began"
    tooltip_read_text=$(tooltip_read)
    ocr_matches "$tooltip_read_text" "$LOST_TOOLTIP_REGEX" \
      || e2e_unmet "${seconds} s freeze: the red icon's tooltip reads '$tooltip_read_text'"
    e2e_log "   ${seconds} s freeze: tooltip '$tooltip_read_text'"
  fi
  e2e_sleep_until $((FREEZE_NS + seconds * 1000000000))
  e2e_step "the network is back after ${seconds} s"
  mark=$(rig_record_mark "$recording")
  thaw
  onset=$(sound_wait_onset "$SOUND_BACK_GIVE_UP_S" "$recording" "$mark")
  e2e_require_at_most "${seconds} s freeze: seconds from the network's return to sound" \
    "$onset" "$SOUND_BACK_WITHIN_S"
  expect_playing_again "after the ${seconds} s freeze" "$(sound_byte_after "$mark" "$onset")"
}

e2e_listening_desk
relay_start freeze-relay "$PLAYER_HOST"
recording="$RIG_DIR/played.raw"
rig_record_start "$recording" || e2e_fail "the recorder does not run"
e2e_user listener
start_player player "$PLAYER_HOST"

click_until_heard "$recording" "$STEADY_S" "before the freezes"

e2e_step "the network freezes for ${SHORT_FREEZE_S} s"
mark=$(rig_record_mark "$recording")
freeze
sleep "$SHORT_FREEZE_S"
thaw
spans=$(sound_watch "$recording" "$mark" "$SHORT_FREEZE_WINDOW_S")
report=$(e2e_analyze tone "$recording" --start-byte "$mark" \
  --end-byte "$(sound_byte_after "$mark" "$SHORT_FREEZE_WINDOW_S")")
e2e_log "   ${SHORT_FREEZE_S} s freeze: longest silence $(json_field "$spans" longest_gap_s) s," \
  "longest dip $(json_field "$report" longest_gap_s) s, clicks $(json_field "$report" clicks)" \
  "in the ${SHORT_FREEZE_WINDOW_S} s from the freeze on"
[[ $(json_field "$report" whole) == True && $(json_field "$spans" longest_gap_s) == 0.0 ]] \
  || e2e_unmet "${SHORT_FREEZE_S} s freeze: the tone is not heard whole ($report; $spans)"
if [[ $(json_field "$spans" silent_end_s) != 0.0 ]]; then
  e2e_step "the player fell silent after the short freeze; waiting for it to play again"
  sound_wait_onset "$SOUND_BACK_GIVE_UP_S" "$recording" "$(rig_record_mark "$recording")" >/dev/null
fi
expect_playing_again "before the ${LONG_FREEZES_S[0]} s freeze" "$(rig_record_mark "$recording")"

long_freeze "${LONG_FREEZES_S[0]}"
sleep "$STEADY_S"
before=$(player_footprint)
long_freeze "${LONG_FREEZES_S[1]}"
expect_footprint_kept "${LONG_FREEZES_S[1]} s freeze" "$before" "$(player_footprint_like "$before")" \
  "$ANON_GROWTH_LIMIT_KB"
player_alive || e2e_fail "the player has gone"
player_expect_clean_trace

e2e_finish
