# Sourced by the benchmarks, after the rig's sound.sh: a player's tone while
# the machine is busy with other work.
#
# loaded_tone RECORDING PLAY...: runs PLAY (a program, or a shell function
# that plays and returns when the run is over; its standard output is left
# out) beside LOADED_BUSY_LOOPS busy loops at normal priority, one per core
# of the reference machine, while the sink's monitor is recorded into
# RECORDING; prints the tone analysis of the recording (one JSON object:
# sound_s, gaps, clicks, whole, ...) and removes it. The recorder asks for
# a 1 s latency, so the sink runs at the player's own latency, as on a
# listener's machine where nothing else plays.

readonly LOADED_BUSY_LOOPS=2
readonly LOADED_RECORDER_LATENCY_MS=1000
readonly LOADED_RECORDER_TAIL_S=2 # what the recorder still holds when PLAY returns

loaded_tone() {
  local recording=$1 mark loops=() i
  shift
  rig_record_start "$recording" "$LOADED_RECORDER_LATENCY_MS" || return 1
  for ((i = 0; i < LOADED_BUSY_LOOPS; i++)); do
    sh -c 'while :; do :; done' >/dev/null &
    loops+=($!)
  done
  mark=$(rig_record_mark "$recording")
  "$@" >/dev/null || true # how a player ends (a time-out, a signal) says nothing here
  kill "${loops[@]}"
  wait "${loops[@]}" 2>/dev/null || true
  sleep "$LOADED_RECORDER_TAIL_S"
  rig_record_stop
  rig_analyze tone "$recording" --start-byte "$mark"
  rm -f "$recording"
}
