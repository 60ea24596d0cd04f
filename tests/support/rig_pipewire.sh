# PipeWire as the rig's sound server, as Debian 12's GNOME runs it: pipewire,
# the session manager WirePlumber and pipewire-pulse, the PulseAudio server
# that PipeWire brings. Sourced by rig.sh; see rig_pipewire_start.

RIG_PIPEWIRE_SINK=rec
# The graph's longest cycle (quantum) in frames: Debian's default, written
# into the rig's configuration so that it is known.
RIG_PIPEWIRE_MAX_QUANTUM=2048
# pipewire-pulse logs each underflow of a client's stream ("[NAME]:
# UNDERFLOW", an info line of its PulseAudio protocol module).
RIG_PIPEWIRE_PULSE_DEBUG="2,mod.protocol-pulse:3"
# A session bus and three daemons start one after another (pipewire loads
# its modules, WirePlumber its scripts): on a loaded machine that takes
# longer than one server of the rig's own.
RIG_PIPEWIRE_START_DEADLINE_S=$((4 * RIG_START_DEADLINE_S))

# rig_pipewire_start: pipewire, wireplumber and pipewire-pulse of our own
# (private runtime and config folders) with the null sink "rec" (44100 Hz
# stereo) as default sink. Exports what rig_pulse_start exports
# (PULSE_SERVER, PULSE_CLIENTCONFIG, XDG_RUNTIME_DIR), so that PulseAudio
# clients, the player and rig_record_start among them, use it unchanged.
# Use it instead of rig_pulse_start, not beside it.
rig_pipewire_start() {
  local dir="$RIG_DIR/pipewire"
  local runtime="$dir/runtime" config="$dir/config"
  mkdir -p "$runtime" "$dir/home" "$config/pipewire/pipewire.conf.d"
  chmod 0700 "$runtime"
  # A sink that WirePlumber treats as an ordinary sound card's output, in a
  # graph that runs at the recorder's rate.
  cat >"$config/pipewire/pipewire.conf.d/10-null-sink.conf" <<EOF
context.properties = { default.clock.rate = $RIG_SAMPLE_RATE
                       default.clock.max-quantum = $RIG_PIPEWIRE_MAX_QUANTUM }
context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink  node.name = "$RIG_PIPEWIRE_SINK"
             node.description = "Rig recording sink"
             media.class = "Audio/Sink"  audio.position = [ FL FR ]  audio.rate = $RIG_SAMPLE_RATE
             monitor.channel-volumes = true  object.linger = true } } ]
EOF
  cat >"$dir/client.conf" <<EOF
autospawn = no
default-server = unix:$runtime/pulse/native
EOF
  # WirePlumber does nothing without a session bus: the daemons get a bus of
  # their own, and see only the rig's folders and no display. They start in
  # one process group, in the order a desktop session starts them (each one
  # once the one before it listens), and stop together.
  local bus="unix:path=$dir/bus"
  rig_spawn pipewire env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$dir/home" \
    XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$config" PIPEWIRE_RUNTIME_DIR="$runtime" \
    bash -c '
      # wait_socket PATH TRIES INTERVAL: true once PATH is a socket, looking
      # TRIES times INTERVAL seconds apart.
      wait_socket() {
        local tries
        for ((tries = $2; tries > 0; tries--)); do
          [[ -S $1 ]] && return 0
          sleep "$3"
        done
        echo "no socket $1" >&2
        return 1
      }
      dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" &
      wait_socket "$1" "$3" "$4" || exit 1
      pipewire &
      wait_socket "$XDG_RUNTIME_DIR/pipewire-0" "$3" "$4" || exit 1
      wireplumber &
      PIPEWIRE_DEBUG="$5" pipewire-pulse &
      wait' _ "$dir/bus" "$runtime" \
    "$(awk -v d="$RIG_PIPEWIRE_START_DEADLINE_S" -v i="$RIG_POLL_INTERVAL_S" 'BEGIN { print int(d / i) }')" \
    "$RIG_POLL_INTERVAL_S" "$RIG_PIPEWIRE_PULSE_DEBUG" \
    || return 1
  rig_wait_until "$RIG_PIPEWIRE_START_DEADLINE_S" "pipewire-pulse's socket" \
    test -S "$runtime/pulse/native" || return 1
  export PULSE_SERVER="unix:$runtime/pulse/native"
  export PULSE_CLIENTCONFIG="$dir/client.conf"
  export XDG_RUNTIME_DIR="$runtime"
  rig_wait_until "$RIG_START_DEADLINE_S" "PipeWire sink $RIG_PIPEWIRE_SINK" \
    bash -c "pactl list short sinks | grep -q '^[0-9]*[[:space:]]$RIG_PIPEWIRE_SINK[[:space:]]'" \
    || return 1
  # The sink is PipeWire's own and comes before WirePlumber is ready; until
  # WirePlumber keeps the default-sink setting, setting it fails with "Not
  # supported" (a busy machine shows it).
  rig_wait_until "$RIG_START_DEADLINE_S" "$RIG_PIPEWIRE_SINK as the default sink" \
    bash -c "pactl set-default-sink '$RIG_PIPEWIRE_SINK' 2>/dev/null \
      && [ \"\$(pactl get-default-sink)\" = '$RIG_PIPEWIRE_SINK' ]"
}

# rig_sound_server_name: the server name pactl reports, e.g. "PulseAudio (on
# PipeWire 0.3.65)" or "pulseaudio".
rig_sound_server_name() {
  pactl info | sed -n 's/^Server Name: //p'
}

# rig_pipewire_cycles_s N: N of the longest cycles of PipeWire's graph, in
# seconds. When PipeWire itself runs a cycle late (a busy machine keeps even
# its realtime threads waiting now and then), the sink plays that cycle as
# silence, whatever its clients hold; on a fully busy machine two such cycles
# have come in a row.
rig_pipewire_cycles_s() {
  awk -v n="$1" -v q="$RIG_PIPEWIRE_MAX_QUANTUM" -v r="$RIG_SAMPLE_RATE" 'BEGIN { printf "%.4f\n", n * q / r }'
}

# rig_pipewire_underflows CLIENT: how often pipewire-pulse ran out of sound
# on a stream of the PulseAudio client named CLIENT. Fails when its log shows
# no playback stream of CLIENT at all (then a count of 0 would prove nothing).
rig_pipewire_underflows() {
  local log="$RIG_DIR/logs/pipewire.log"
  grep -aq "\[$1\] CREATE_PLAYBACK_STREAM" "$log" || return 1
  grep -ac "\[$1\]: UNDERFLOW" "$log" || true # prints 0 when there is none
}
