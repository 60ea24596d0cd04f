#!/usr/bin/env bash
# The station's source breaks off and comes back, again and again (3 s off,
# 7 s on, 30 times), while the player plays: in every on-phase the listener
# hears the station again, and the player does not grow: no more threads or
# open files from the fifth cycle to the last, and no steady growth of its
# anonymous memory. The script runs in a network namespace of its own.
#
# Usage: station_cycles.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
e2e_private_network "$0" "$@"
e2e_begin "${1:-}"

CYCLES=30
OFF_S=3
ON_S=7
# The end of each on-phase must have the station: this much sound in its
# last second (what the player held before the source stopped has played
# out by then).
ON_PHASE_JUDGED_S=1
ON_PHASE_SOUND_MIN_S=0.5
FOOTPRINT_FROM_CYCLE=5
# Anonymous memory: what a reconnection leaks grows the player every cycle,
# so the typical (median) growth of one cycle, times the cycles counted,
# must stay below the first limit. Resident memory also takes a step of
# several hundred kB now and then, once, and stays there (seen: 700 kB in one
# cycle of 25, flat after, while the engine's heap in use stays flat over
# reconnections): the whole growth must stay below the second limit.
ANON_STEADY_GROWTH_LIMIT_KB=1024
ANON_GROWTH_LIMIT_KB=3072
STATION_OPEN_S=20
NS_PER_S=1000000000

recording="$RIG_DIR/played.raw"
e2e_listening_desk "$recording"
e2e_user listener
start_player player 127.0.0.1

click_until_heard "$recording" 3 "before the cycles"

# judge_on_phase CYCLE START_BYTE END_BYTE FOOTPRINT: by the end of the
# on-phase recorded between the two bytes the station is heard again: its
# last ON_PHASE_JUDGED_S hold at least ON_PHASE_SOUND_MIN_S of sound. (What
# the player had buffered before the source stopped may still play early in
# the on-phase.) FOOTPRINT was taken at the on-phase's end.
judge_on_phase() {
  local cycle=$1 whole last heard
  whole=$(sound_spans "$recording" "$2" "$3")
  last=$(sound_spans "$recording" "$(sound_byte_after "$3" "-$ON_PHASE_JUDGED_S")" "$3")
  heard=$(json_field "$last" sound_s)
  e2e_log "   cycle $cycle: ${heard} s of sound in the last ${ON_PHASE_JUDGED_S} s;" \
    "on-phase $(json_field "$whole" span_s) s: lasting sound from $(json_field "$whole" settled_s) s," \
    "longest silence $(json_field "$whole" longest_gap_s) s; threads, files, RssAnon kB: $4"
  if ! python3 "$E2E_LIB_DIR/number_holds.py" "$heard" ">=" "$ON_PHASE_SOUND_MIN_S"; then
    e2e_unmet "cycle $cycle: ${heard} s of sound in the last ${ON_PHASE_JUDGED_S} s of the on-phase"
    silent_phases=$((silent_phases + 1))
  fi
}

e2e_step "$CYCLES cycles: the source ${OFF_S} s off, ${ON_S} s on"
# The recording's bytes and the footprint of each on-phase; judged after the
# last cycle, so that no analysis stretches a phase.
on_starts=()
on_ends=()
footprints=()
for ((cycle = 1; cycle <= CYCLES; cycle++)); do
  off_ns=$(e2e_now_ns)
  rig_station_source_stop /256 || e2e_fail "cycle $cycle: could not stop the source"
  e2e_sleep_until $((off_ns + OFF_S * NS_PER_S))
  rig_station_source_start /256 || e2e_fail "cycle $cycle: could not start the source"
  on_starts+=("$(rig_record_mark "$recording")")
  e2e_sleep_until $(($(e2e_now_ns) + ON_S * NS_PER_S))
  on_ends+=("$(rig_record_mark "$recording")")
  if ((cycle == FOOTPRINT_FROM_CYCLE)); then
    # Counted once what the cycle before left is torn down.
    footprints+=("$(player_footprint_like "${footprints[-1]}")")
  else
    footprints+=("$(player_footprint)")
  fi
  player_alive || e2e_fail "cycle $cycle: the player has gone"
done
# expect_no_steady_anon_growth: the median growth of RssAnon from one
# footprint to the next, over the cycles counted, adds up to less than
# ANON_STEADY_GROWTH_LIMIT_KB.
expect_no_steady_anon_growth() {
  local cycle anons=() steady
  for ((cycle = FOOTPRINT_FROM_CYCLE; cycle <= CYCLES; cycle++)); do
    anons+=("$(awk '{ print $3 }' <<<"${footprints[cycle - 1]}")")
  done
  steady=$(python3 "$E2E_LIB_DIR/steady_growth.py" "${anons[@]}")
  e2e_log "   cycles $FOOTPRINT_FROM_CYCLE to $CYCLES: RssAnon grew a median" \
    "$((steady / (CYCLES - FOOTPRINT_FROM_CYCLE))) kB per cycle, $steady kB in all"
  ((steady < ANON_STEADY_GROWTH_LIMIT_KB)) \
    || e2e_unmet "RssAnon grows steadily: $steady kB over cycles $FOOTPRINT_FROM_CYCLE to $CYCLES, not less than $ANON_STEADY_GROWTH_LIMIT_KB kB"
}

silent_phases=0
# What is judged now was recorded: the analyses may take the cores.
E2E_ANALYSIS_NICENESS=0
for ((cycle = 1; cycle <= CYCLES; cycle++)); do
  judge_on_phase "$cycle" "${on_starts[cycle - 1]}" "${on_ends[cycle - 1]}" "${footprints[cycle - 1]}"
done
footprint_from=${footprints[FOOTPRINT_FROM_CYCLE - 1]}
e2e_log "   on-phases without the station at their end: $silent_phases of $CYCLES"
expect_footprint_kept "cycles $FOOTPRINT_FROM_CYCLE to $CYCLES" "$footprint_from" \
  "$(player_footprint_like "$footprint_from")" \
  "$ANON_GROWTH_LIMIT_KB"
expect_no_steady_anon_growth
player_expect_clean_trace

e2e_finish
