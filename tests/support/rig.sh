# Lumenharbor test rig: real parts for tests, the demo and benchmarks.
#
# Source this file from bash, then call the functions you need:
#
#   source tests/support/rig.sh
#   rig_init                      # private temp dir, cleanup on exit
#   rig_pulse_start               # PulseAudio with null sink "rec"
#   rig_station_start             # Icecast2 on 127.0.0.1:8000 with /256 and /ogg
#   rig_record_start "$RIG_DIR/rec.raw"
#   ... play something ...
#   rig_record_stop
#   rig_analyze tone "$RIG_DIR/rec.raw"
#
# Everything started through rig_spawn runs as the leader of its own process
# group and is stopped (TERM, then KILL after a deadline) when the shell that
# called rig_init exits; if that shell is killed outright, a watchdog
# (rig_watchdog.py) does it. Every wait has a deadline; a missed deadline is a
# failure (non-zero status and a "rig:" line on stderr), never a hang.
#
# State lives in files under $RIG_DIR, so a child process may drive the rig
# too: tests/support/rigctl runs the station functions for programs that are
# not shell scripts (the GoogleTest binaries).
#
# Functions (details at each definition):
#   rig_init, rig_on_exit CMD, rig_spawn NAME CMD..., rig_spawn_to FILE NAME CMD...,
#   rig_stop NAME, rig_wait_until SECONDS WHAT CMD..., rig_free_port
#   rig_pulse_start; rig_record_start FILE; rig_record_mark FILE; rig_record_stop
#   rig_pipewire_start; rig_sound_server_name (PipeWire instead of PulseAudio)
#   rig_x_start; rig_x_start_bare; rig_tray_start
#   rig_station_start; rig_station_source_start MOUNT [KIND];
#   rig_station_source_stop MOUNT; rig_station_mount_up MOUNT;
#   rig_station_set_title MOUNT TITLE; rig_station_title_cycle MOUNT SECONDS TITLE...
#   rig_fault_start
#   rig_make_mp3 FILE SECONDS [BITRATE]; rig_make_ogg FILE SECONDS; rig_make_marked_mp3 FILE;
#   rig_make_marked_chain FILE
#   rig_analyze SUBCOMMAND ARGS... (see audio_analysis.py)
#   rig_net_drop HOST PORT; rig_net_restore; rig_pulse_kill; rig_record_start_early FILE
#
# Variables exported for callers and child processes:
#   RIG_DIR, PULSE_SERVER, XDG_RUNTIME_DIR, PULSE_CLIENTCONFIG, DISPLAY,
#   RIG_STATION_URL, RIG_STATION_ADMIN_USER, RIG_STATION_ADMIN_PASS, RIG_FAULT_URL

RIG_SUPPORT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RIG_STATION_HOST=127.0.0.1
RIG_STATION_PORT=${RIG_STATION_PORT:-8000}  # override only to run beside another station
RIG_STOP_DEADLINE_S=5        # how long a stopped process group may take to exit
RIG_START_DEADLINE_S=15      # how long a server may take to become ready
RIG_POLL_INTERVAL_S=0.05
RIG_SAMPLE_RATE=44100
RIG_CHAIN_LINK_SECONDS=${RIG_CHAIN_LINK_SECONDS:-3}

rig_log() { printf 'rig: %s\n' "$*" >&2; }

# rig_wait_until SECONDS WHAT CMD...: run CMD until it succeeds or SECONDS
# (whole seconds) pass; on time-out log "timed out ... WHAT" and return 1.
rig_wait_until() {
  local seconds=$1 what=$2
  shift 2
  local limit_ns
  limit_ns=$(($(date +%s%N) + ${seconds%.*} * 1000000000))
  until "$@" >/dev/null 2>&1; do
    if (($(date +%s%N) >= limit_ns)); then
      rig_log "timed out after ${seconds}s waiting for: $what"
      return 1
    fi
    sleep "$RIG_POLL_INTERVAL_S"
  done
}

_rig_random_secret() {
  od -An -N12 -tx1 /dev/urandom | tr -d ' \n'
}

# rig_init: make the private temp dir and arm the cleanup. Call once per shell.
rig_init() {
  if [[ -n ${RIG_DIR:-} && -d $RIG_DIR && ${_RIG_OWNER_PID:-} == "$$" ]]; then
    return 0
  fi
  RIG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/lumenharbor-rig.XXXXXX") || return 1
  # Icecast drops root for its own user and must still reach its log folder.
  chmod 0711 "$RIG_DIR"
  mkdir -p "$RIG_DIR/pids" "$RIG_DIR/logs"
  : >"$RIG_DIR/pids/order"
  export RIG_DIR
  _RIG_OWNER_PID=$$
  _RIG_EXIT_HOOKS=()
  trap rig_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  # Should this shell be killed outright, the watchdog cleans up instead.
  python3 "$RIG_SUPPORT_DIR/own_group_exec.py" python3 "$RIG_SUPPORT_DIR/rig_watchdog.py" \
    "$$" "$RIG_DIR" </dev/null >>"$RIG_DIR/logs/watchdog.log" 2>&1 &
  _RIG_WATCHDOG_PID=$!
}

# rig_on_exit CMD: run CMD (a string for eval) during cleanup, before the
# rig's own processes are stopped. Hooks run last-registered first.
rig_on_exit() {
  _RIG_EXIT_HOOKS+=("$1")
}

_rig_group_alive() {
  # True while any process of group $1 exists and is not a zombie.
  ps -e -o pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

_rig_group_gone() { ! _rig_group_alive "$1"; }

_rig_stop_group() {
  local pgid=$1 deadline_s=${2:-$RIG_STOP_DEADLINE_S}
  kill -TERM -- "-$pgid" 2>/dev/null || true
  if ! rig_wait_until "$deadline_s" "process group $pgid to exit" _rig_group_gone "$pgid"; then
    kill -KILL -- "-$pgid" 2>/dev/null || true
  fi
  wait "$pgid" 2>/dev/null || true
}

# rig_spawn NAME CMD...: start CMD in the background in its own process group,
# output to $RIG_DIR/logs/NAME.log. Sets RIG_LAST_PID.
rig_spawn() {
  local name=$1
  shift
  rig_spawn_to "$RIG_DIR/logs/$name.log" "$name" "$@"
}

# rig_spawn_to FILE NAME CMD...: as rig_spawn, with standard output to FILE
# (standard error still goes to the log).
rig_spawn_to() {
  local out=$1 name=$2
  shift 2
  if [[ -z ${RIG_DIR:-} ]]; then
    rig_log "rig_init first"
    return 1
  fi
  if [[ -e $RIG_DIR/pids/$name.pid ]]; then
    rig_log "$name is already running"
    return 1
  fi
  local log="$RIG_DIR/logs/$name.log"
  if [[ $out == "$log" ]]; then
    python3 "$RIG_SUPPORT_DIR/own_group_exec.py" "$@" </dev/null >>"$log" 2>&1 &
  else
    python3 "$RIG_SUPPORT_DIR/own_group_exec.py" "$@" </dev/null >"$out" 2>>"$log" &
  fi
  RIG_LAST_PID=$!
  echo "$RIG_LAST_PID" >"$RIG_DIR/pids/$name.pid"
  echo "$name" >>"$RIG_DIR/pids/order"
}

# rig_stop NAME: stop what rig_spawn started under NAME (bounded wait).
rig_stop() {
  local file="$RIG_DIR/pids/$1.pid"
  [[ -e $file ]] || return 0
  _rig_stop_group "$(cat "$file")"
  rm -f "$file"
}

# rig_running NAME: true while the process started under NAME is alive.
rig_running() {
  local file="$RIG_DIR/pids/$1.pid"
  [[ -e $file ]] && _rig_group_alive "$(cat "$file")"
}

rig_cleanup() {
  local status=$?
  [[ ${_RIG_OWNER_PID:-} == "$$" ]] || return "$status"
  trap - EXIT INT TERM HUP
  local i name
  for ((i = ${#_RIG_EXIT_HOOKS[@]} - 1; i >= 0; i--)); do
    eval "${_RIG_EXIT_HOOKS[i]}" || true
  done
  if [[ -n ${_RIG_WATCHDOG_PID:-} ]]; then
    _rig_stop_group "$_RIG_WATCHDOG_PID"
    _RIG_WATCHDOG_PID=
  fi
  if [[ -n ${RIG_DIR:-} && -d $RIG_DIR ]]; then
    # Last started, first stopped: sources before the station, the
    # recorder before the sound server.
    while read -r name; do
      [[ -n $name ]] && rig_stop "$name"
    done < <(tac "$RIG_DIR/pids/order" 2>/dev/null)
    if [[ -n ${RIG_KEEP_DIR:-} ]]; then
      rig_log "kept $RIG_DIR"
    else
      rm -rf "$RIG_DIR"
    fi
  fi
  _RIG_OWNER_PID=
  return "$status"
}

# rig_free_port: print a free TCP port on 127.0.0.1.
rig_free_port() {
  python3 "$RIG_SUPPORT_DIR/free_port.py"
}

# ---------------------------------------------------------------- sound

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

# ---------------------------------------------------------------- desktop

# rig_x_start: Xvfb on a free display with trayer as tray host. Exports
# DISPLAY once _NET_SYSTEM_TRAY_S0 has an owner; unsets
# DBUS_SESSION_BUS_ADDRESS so Qt uses the XEmbed tray.
# rig_x_start_bare: the same Xvfb without any tray host (a bare window
# manager's screen); rig_tray_start brings trayer to it later.
_rig_xvfb_start_once() {
  local dir="$RIG_DIR/x"
  mkdir -p "$dir"
  rm -f "$dir/display"
  # Xvfb picks a free display number itself and writes it to fd 3 when ready.
  exec {_rig_display_fd}>"$dir/display"
  rig_spawn xvfb Xvfb -displayfd "$_rig_display_fd" -screen 0 1024x768x24 -nolisten tcp \
    || { exec {_rig_display_fd}>&-; return 1; }
  exec {_rig_display_fd}>&-
  rig_wait_until "$RIG_START_DEADLINE_S" "Xvfb to choose a display" \
    bash -c "grep -q '^[0-9][0-9]*\$' '$dir/display'" || return 1
  export DISPLAY=":$(head -n1 "$dir/display")"
  unset DBUS_SESSION_BUS_ADDRESS
  rig_wait_until "$RIG_START_DEADLINE_S" "X display $DISPLAY" xdpyinfo
}

# rig_tray_start: trayer, the XEmbed tray host, on $DISPLAY; returns once it
# owns _NET_SYSTEM_TRAY_S0.
rig_tray_start() {
  rig_spawn trayer trayer --edge bottom --align right --widthtype request --height 32 \
    --SetDockType true --SetPartialStrut true --transparent false --expand true \
    --iconspacing 4 || return 1
  rig_wait_until "$RIG_START_DEADLINE_S" "a tray host owning _NET_SYSTEM_TRAY_S0" \
    bash -c "[ \"\$(python3 '$RIG_SUPPORT_DIR/x_selection_owner.py' _NET_SYSTEM_TRAY_S0)\" != 0 ]"
}

# Xvfb started at the same moment as another one (suites running side by side)
# can lose its display; a failed start is retried on a fresh display.
rig_x_start_bare() {
  local attempt
  for attempt in 1 2 3; do
    _rig_xvfb_start_once && return 0
    rig_log "virtual screen not ready (attempt $attempt); starting it again"
    rig_stop xvfb
  done
  return 1
}

rig_x_start() {
  local attempt
  for attempt in 1 2 3; do
    _rig_xvfb_start_once && rig_tray_start && return 0
    rig_log "virtual desktop not ready (attempt $attempt); starting it again"
    rig_stop trayer
    rig_stop xvfb
  done
  return 1
}

# ---------------------------------------------------------------- station

_rig_station_env_file() { echo "$RIG_DIR/station/env"; }

_rig_station_load() {
  if [[ -z ${RIG_STATION_ADMIN_PASS:-} && -r $(_rig_station_env_file) ]]; then
    # shellcheck disable=SC1090
    source "$(_rig_station_env_file)"
  fi
  if [[ -z ${RIG_STATION_ADMIN_PASS:-} ]]; then
    rig_log "no station: rig_station_start first"
    return 1
  fi
}

_rig_urlencode() {
  python3 "$RIG_SUPPORT_DIR/url_quote.py" "$1"
}

_rig_station_admin() {
  # _rig_station_admin PATH_AND_QUERY: GET an admin page, print the body.
  curl -sf -m 5 --noproxy '*' -u "$RIG_STATION_ADMIN_USER:$RIG_STATION_ADMIN_PASS" \
    "$RIG_STATION_URL/admin/$1"
}

# rig_station_start: Icecast2 on 127.0.0.1:8000 with a fresh config and
# passwords, then the sources for /256 (MP3 256k, 440 Hz) and /ogg (Ogg
# Vorbis with artist/title comments). RIG_SIGNAL=chord feeds /256 a soft
# chord progression instead of the test tone (for the demo).
rig_station_start() {
  local dir="$RIG_DIR/station"
  mkdir -p "$dir/log"
  if curl -s -m 1 --noproxy '*' -o /dev/null "http://$RIG_STATION_HOST:$RIG_STATION_PORT/"; then
    rig_log "something already listens on $RIG_STATION_HOST:$RIG_STATION_PORT"
    return 1
  fi
  local source_pass admin_pass owner=""
  source_pass=$(_rig_random_secret)
  admin_pass=$(_rig_random_secret)
  if ((EUID == 0)); then
    # Icecast refuses to run as root unless it may drop to its own user.
    owner="<changeowner><user>icecast2</user><group>icecast</group></changeowner>"
    chown icecast2:icecast "$dir/log"
  fi
  (
    umask 077
    cat >"$dir/icecast.xml" <<EOF
<icecast>
  <location>Lumenharbor test rig</location>
  <admin>rig@localhost</admin>
  <hostname>$RIG_STATION_HOST</hostname>
  <limits>
    <clients>64</clients>
    <sources>8</sources>
    <queue-size>524288</queue-size>
    <client-timeout>30</client-timeout>
    <header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect>
    <burst-size>65535</burst-size>
  </limits>
  <authentication>
    <source-password>$source_pass</source-password>
    <relay-password>$source_pass</relay-password>
    <admin-user>admin</admin-user>
    <admin-password>$admin_pass</admin-password>
  </authentication>
  <listen-socket>
    <port>$RIG_STATION_PORT</port>
    <bind-address>$RIG_STATION_HOST</bind-address>
  </listen-socket>
  <fileserve>1</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir>
    <logdir>$dir/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging>
    <accesslog>access.log</accesslog>
    <errorlog>error.log</errorlog>
    <loglevel>3</loglevel>
  </logging>
  <security>
    <chroot>0</chroot>
    $owner
  </security>
</icecast>
EOF
    cat >"$dir/env" <<EOF
RIG_STATION_URL=http://$RIG_STATION_HOST:$RIG_STATION_PORT
RIG_STATION_SOURCE_PASS=$source_pass
RIG_STATION_ADMIN_USER=admin
RIG_STATION_ADMIN_PASS=$admin_pass
EOF
  )
  # shellcheck disable=SC1090
  source "$dir/env"
  export RIG_STATION_URL RIG_STATION_ADMIN_USER RIG_STATION_ADMIN_PASS RIG_STATION_SOURCE_PASS
  rig_spawn icecast icecast2 -c "$dir/icecast.xml" || return 1
  rig_wait_until "$RIG_START_DEADLINE_S" "Icecast on port $RIG_STATION_PORT" \
    curl -sf -m 1 --noproxy '*' -o /dev/null "$RIG_STATION_URL/status-json.xsl" || return 1
  rig_station_source_start /256 || return 1
  rig_station_source_start /ogg
}

_rig_station_mount_down() { ! rig_station_mount_up "$1"; }

# rig_station_mount_up MOUNT: true while Icecast lists MOUNT as a live source.
rig_station_mount_up() {
  _rig_station_load || return 1
  _rig_station_admin listmounts | grep -qF "mount=\"$1\""
}

_rig_source_name() {
  local m=${1#/}
  echo "source-${m//\//_}"
}

_rig_source_kind_for() {
  case $1 in
    /256) [[ ${RIG_SIGNAL:-tone} == chord ]] && echo mp3-chord || echo mp3-tone ;;
    /ogg) echo ogg-tone ;;
    /chain) echo ogg-chain ;;
    /chain-format) echo ogg-chain-format ;;
    *) echo mp3-tone ;;
  esac
}

# A soft major/minor progression (C, Am, F, G), four seconds a chord, each
# chord faded in and out so the changes never click.
_RIG_CHORD_EXPR='st(0,mod(floor(t/4),4));
st(1,if(eq(ld(0),0),261.63,if(eq(ld(0),1),220.00,if(eq(ld(0),2),174.61,196.00))));
st(2,if(eq(ld(0),0),329.63,if(eq(ld(0),1),261.63,if(eq(ld(0),2),220.00,246.94))));
st(3,if(eq(ld(0),0),392.00,if(eq(ld(0),1),329.63,if(eq(ld(0),2),261.63,293.66))));
st(4,0.5-0.5*cos(2*PI*mod(t,4)/4));
ld(4)*(0.10*sin(2*PI*ld(1)*t)+0.08*sin(2*PI*ld(2)*t)+0.07*sin(2*PI*ld(3)*t))'

_rig_make_chain_links() {
  # _rig_make_chain_links KIND DIR: write the link files, print their paths.
  local kind=$1 dir=$2 i rate channels title
  mkdir -p "$dir"
  for i in 1 2 3 4; do
    rate=$RIG_SAMPLE_RATE
    channels=2
    title="Chain Link $i"
    if [[ $kind == ogg-chain-format ]] && ((i % 2 == 0)); then
      rate=22050
      channels=1
    fi
    [[ $kind == ogg-chain-format ]] && title="Format Link $i ($rate Hz, $channels ch)"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
      -i "sine=frequency=440:sample_rate=$rate" -t "$RIG_CHAIN_LINK_SECONDS" \
      -ac "$channels" -ar "$rate" -c:a libvorbis -q:a 4 \
      -metadata artist="Rig Chain" -metadata title="$title" \
      -f ogg "$dir/link$i.ogg" || return 1
    echo "$dir/link$i.ogg"
  done
}

# rig_station_source_start MOUNT [KIND]: start a source for MOUNT and wait
# until Icecast lists it. KIND (default chosen from MOUNT):
#   mp3-tone          MP3 256 kbit/s 44.1 kHz stereo, a 440 Hz sine
#   mp3-chord         the same format, a soft chord progression
#   ogg-tone          Ogg Vorbis 44.1 kHz stereo 440 Hz, artist "Rig Artist",
#                     title "Rig Ogg Tone"
#   ogg-chain         chained Ogg Vorbis, a new link (title "Chain Link N")
#                     every RIG_CHAIN_LINK_SECONDS
#   ogg-chain-format  chained Ogg whose even links are 22050 Hz mono
rig_station_source_start() {
  local mount=$1 kind=${2:-}
  _rig_station_load || return 1
  [[ -n $kind ]] || kind=$(_rig_source_kind_for "$mount")
  local name target
  name=$(_rig_source_name "$mount")
  target="icecast://source:$RIG_STATION_SOURCE_PASS@$RIG_STATION_HOST:$RIG_STATION_PORT$mount"
  local ff=(ffmpeg -nostdin -hide_banner -loglevel error -re)
  case $kind in
    mp3-tone)
      rig_spawn "$name" "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=$RIG_SAMPLE_RATE" \
        -ac 2 -ar $RIG_SAMPLE_RATE -c:a libmp3lame -b:a 256k -f mp3 -content_type audio/mpeg \
        -ice_name "Lumenharbor rig tone" "$target" ;;
    mp3-chord)
      rig_spawn "$name" "${ff[@]}" -f lavfi -i "aevalsrc=exprs='${_RIG_CHORD_EXPR//$'\n'/}':s=$RIG_SAMPLE_RATE" \
        -ac 2 -ar $RIG_SAMPLE_RATE -c:a libmp3lame -b:a 256k -f mp3 -content_type audio/mpeg \
        -ice_name "Lumenharbor rig" "$target" ;;
    ogg-tone)
      rig_spawn "$name" "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=$RIG_SAMPLE_RATE" \
        -ac 2 -ar $RIG_SAMPLE_RATE -c:a libvorbis -q:a 5 \
        -metadata artist="Rig Artist" -metadata title="Rig Ogg Tone" \
        -f ogg -content_type application/ogg "$target" ;;
    ogg-chain | ogg-chain-format)
      local links
      links=$(_rig_make_chain_links "$kind" "$RIG_DIR/station/$name") || return 1
      # shellcheck disable=SC2086
      rig_spawn "$name" python3 "$RIG_SUPPORT_DIR/ogg_chain_source.py" \
        --host "$RIG_STATION_HOST" --port "$RIG_STATION_PORT" --mount "$mount" \
        --password-env RIG_STATION_SOURCE_PASS $links ;;
    *)
      rig_log "unknown source kind $kind"
      return 1 ;;
  esac
  rig_wait_until "$RIG_START_DEADLINE_S" "mount $mount" rig_station_mount_up "$mount"
}

# rig_station_source_stop MOUNT: stop MOUNT's source (listeners lose the
# stream, as when a station breaks down) and wait until the mount is gone.
rig_station_source_stop() {
  local mount=$1
  _rig_station_load || return 1
  rig_stop "$(_rig_source_name "$mount")"
  rig_wait_until "$RIG_START_DEADLINE_S" "mount $mount to go away" _rig_station_mount_down "$mount"
}

# rig_station_set_title MOUNT TITLE: change the ICY StreamTitle of MOUNT
# through Icecast's admin API. TITLE's bytes pass unchanged (quotes,
# semicolons and non-ASCII included).
rig_station_set_title() {
  local mount=$1 title=$2 answer
  _rig_station_load || return 1
  answer=$(_rig_station_admin "metadata?mount=$(_rig_urlencode "$mount")&mode=updinfo&song=$(_rig_urlencode "$title")") || {
    rig_log "title update for $mount failed"
    return 1
  }
  if [[ $answer != *"Metadata update successful"* ]]; then
    rig_log "title update for $mount refused: $answer"
    return 1
  fi
}

# rig_station_title_cycle MOUNT SECONDS TITLE...: in the background, set
# MOUNT's title to each TITLE in turn, one every SECONDS, round and round.
rig_station_title_cycle() {
  local mount=$1 period=$2
  shift 2
  rig_spawn "titles-$(_rig_source_name "$mount")" bash -c '
    source "$1"; mount=$2; period=$3; shift 3
    while true; do
      for title in "$@"; do
        rig_station_set_title "$mount" "$title" || true
        sleep "$period"
      done
    done' _ "$RIG_SUPPORT_DIR/rig.sh" "$mount" "$period" "$@"
}

# ---------------------------------------------------------------- media and faults

# rig_make_mp3 FILE SECONDS [BITRATE]: a 440 Hz MP3 (44.1 kHz stereo, no
# ID3 or Xing header, as a radio stream carries it).
rig_make_mp3() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "sine=frequency=440:sample_rate=$RIG_SAMPLE_RATE" -t "$2" -ac 2 \
    -c:a libmp3lame -b:a "${3:-128k}" -write_xing 0 -id3v2_version 0 -f mp3 "$1"
}

# rig_make_ogg FILE SECONDS: a 440 Hz Ogg Vorbis file with artist/title.
rig_make_ogg() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "sine=frequency=440:sample_rate=$RIG_SAMPLE_RATE" -t "$2" -ac 2 \
    -c:a libvorbis -q:a 4 -metadata artist="Fault Artist" -metadata title="Fault Title" \
    -f ogg "$1"
}

# rig_make_marked_mp3 FILE: 3 s of silence, then 2 s of a 440 Hz tone.
rig_make_marked_mp3() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "aevalsrc=exprs='if(gte(t,3),0.25*sin(2*PI*440*t),0)':s=$RIG_SAMPLE_RATE" -t 5 -ac 2 \
    -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 "$1"
}

# rig_make_marked_chain FILE: chained Ogg Vorbis, a 3 s silent link
# (title "Silence Link") followed by a 2 s 440 Hz link (title "Tone Link").
rig_make_marked_chain() {
  local silent="$1.silent.ogg" tone="$1.tone.ogg"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "anullsrc=r=$RIG_SAMPLE_RATE:cl=stereo" \
    -t 3 -c:a libvorbis -q:a 4 -metadata title="Silence Link" -f ogg "$silent" || return 1
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "sine=frequency=440:sample_rate=$RIG_SAMPLE_RATE" -t 2 -ac 2 \
    -c:a libvorbis -q:a 4 -metadata title="Tone Link" -f ogg "$tone" || return 1
  cat "$silent" "$tone" >"$1"
  rm -f "$silent" "$tone"
}

# rig_fault_start: the fault-injecting HTTP server on a free loopback port,
# serving MP3/Ogg bytes made now. Exports RIG_FAULT_URL.
rig_fault_start() {
  local dir="$RIG_DIR/fault"
  mkdir -p "$dir"
  rig_make_mp3 "$dir/tone.mp3" 3 || return 1
  rig_make_ogg "$dir/tone.ogg" 3 || return 1
  rig_make_marked_mp3 "$dir/marked.mp3" || return 1
  rig_make_marked_chain "$dir/marked-chain.ogg" || return 1
  rig_spawn fault-server python3 "$RIG_SUPPORT_DIR/fault_server.py" \
    --port-file "$dir/port" --mp3 "$dir/tone.mp3" --ogg "$dir/tone.ogg" \
    --marked "$dir/marked.mp3" --marked-chain "$dir/marked-chain.ogg" || return 1
  rig_wait_until "$RIG_START_DEADLINE_S" "the fault server's port" test -s "$dir/port" || return 1
  export RIG_FAULT_URL="http://127.0.0.1:$(cat "$dir/port")"
  rig_wait_until "$RIG_START_DEADLINE_S" "the fault server" \
    curl -sf -m 1 --noproxy '*' -o /dev/null "$RIG_FAULT_URL/_health"
}

# ---------------------------------------------------------------- faults from outside

RIG_NET_FAULT_TABLE=rig_faults

# rig_net_drop HOST PORT: from now on every TCP packet to or from HOST:PORT
# is silently dropped, both ways, as on a network that froze. Needs root and
# nftables; meant for a network namespace of the caller's own, as the rules
# apply to the whole namespace.
rig_net_drop() {
  nft -f - <<NFT
table inet $RIG_NET_FAULT_TABLE {
  chain output {
    type filter hook output priority 0; policy accept;
    ip daddr $1 tcp dport $2 drop
    ip saddr $1 tcp sport $2 drop
  }
}
NFT
}

# rig_net_restore: lift what rig_net_drop set up; packets flow again.
rig_net_restore() {
  nft delete table inet "$RIG_NET_FAULT_TABLE"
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

# ---------------------------------------------------------------- PipeWire

# shellcheck source=rig_pipewire.sh
source "$RIG_SUPPORT_DIR/rig_pipewire.sh"
