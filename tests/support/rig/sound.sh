# The rig's sound server: PulseAudio with the null sink "rec", the recorder
# of its monitor, the recording's analysis, and killing the server outright
# and recording again once it is back. Sourced by rig.sh.

# rig_pulse_start: a PulseAudio server of our own with the null sink "rec"
# (44100 Hz stereo) as default sink and its monitor as default source.
rig_pulse_start() {
  local dir="$RIG_DIR/pulse"
  mkdir -p "$dir/runtime" "$dir/home"
  chmod 0700 "$dir/runtime"
  cat >"$dir/rig.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=rec rate=$RIG_SAMPLE_RATE channels=2
set-default-sink rec
set-default-source rec.monitor
EOF
  cat >"$dir/client.conf" <<EOF
autospawn = no
default-server = unix:$dir/native
EOF
  rig_spawn pulse env -u DISPLAY HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
    pulseaudio --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --log-target=stderr -n -F "$dir/rig.pa" || return 1
  export PULSE_SERVER="unix:$dir/native"
  export PULSE_CLIENTCONFIG="$dir/client.conf"
  export XDG_RUNTIME_DIR="$dir/runtime"
  rig_wait_until "$RIG_START_DEADLINE_S" "PulseAudio sink rec" \
    bash -c 'pactl list short sinks | grep -q "^[0-9]*[[:space:]]rec[[:space:]]"'
}

# rig_record_start FILE [LATENCY_MS]: record the null sink's monitor (s16le
# 44100 Hz stereo) into FILE. Returns once the recorder receives bytes, so the
# sink is awake and what plays next is recorded at its true time.
# The recorder asks for LATENCY_MS (RIG_RECORD_LATENCY_MS, 10 by default):
# a short one keeps the sink waking every few ms, a long one (1000) lets it
# run at the player's own latency, as on a listener's machine.
rig_record_start() {
  local file=$1 latency=${2:-${RIG_RECORD_LATENCY_MS:-10}}
  rig_spawn_to "$file" recorder parec --raw --latency-msec="$latency" -d rec.monitor \
    --format=s16le --rate=$RIG_SAMPLE_RATE --channels=2 || return 1
  RIG_RECORD_FILE=$file
  if ! rig_wait_until 10 "the recorder to receive bytes" test -s "$file"; then
    rig_stop recorder
    return 1
  fi
}

# rig_record_mark FILE: print how many bytes FILE holds now. Recordings grow
# in real time, so the difference between two marks is elapsed audio time.
rig_record_mark() {
  stat -c %s "${1:-$RIG_RECORD_FILE}"
}

rig_record_stop() {
  rig_stop recorder
}

# rig_analyze SUBCOMMAND ARGS...: run audio_analysis.py (tone, onset, ...).
rig_analyze() {
  python3 "$RIG_SUPPORT_DIR/audio_analysis.py" "$@"
}

# rig_pulse_kill: kill the sound server outright (SIGKILL), as a crash ends
# it; its clients lose their connection (the recorder ends too). Afterwards
# rig_pulse_start brings it back on the same socket with the same null sink,
# and rig_record_stop + rig_record_start record again.
rig_pulse_kill() {
  local file="$RIG_DIR/pids/pulse.pid" pgid
  [[ -e $file ]] || { rig_log "no sound server to kill"; return 1; }
  pgid=$(cat "$file")
  kill -KILL -- "-$pgid" 2>/dev/null
  rig_wait_until "$RIG_STOP_DEADLINE_S" "the killed sound server to go" _rig_group_gone "$pgid" \
    || return 1
  wait "$pgid" 2>/dev/null
  rm -f "$file"
}

# rig_record_start_early FILE: record the null sink's monitor into FILE from
# the first moment a sound server answers: the recorder keeps trying until
# one does (start it before rig_pulse_start brings a killed server back).
# Returns at once; byte 0 of FILE is about when the server took the
# recorder on.
rig_record_start_early() {
  local file=$1
  rig_spawn_to "$file" recorder bash -c '
    until parec --raw --latency-msec=10 -d rec.monitor --format=s16le --rate="$1" --channels=2; do
      sleep "$2"
    done' _ "$RIG_SAMPLE_RATE" "$RIG_POLL_INTERVAL_S" || return 1
  RIG_RECORD_FILE=$file
}
