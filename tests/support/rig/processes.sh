# The rig's processes: waits with a deadline, the private folder, starting
# commands as process groups of their own, stopping them, and the cleanup
# (and its watchdog) when the owning shell exits. Sourced by rig.sh.

RIG_STOP_DEADLINE_S=5        # how long a stopped process group may take to exit
RIG_START_DEADLINE_S=15      # how long a server may take to become ready
RIG_POLL_INTERVAL_S=0.05

rig_log() { printf 'rig: %s\n' "$*" >&2; }

# rig_seconds_as_ns SECONDS: a non-negative decimal (to the nanosecond) in
# nanoseconds.
rig_seconds_as_ns() {
  local whole=${1%%.*} fraction=
  [[ $1 == *.* ]] && fraction=${1#*.}
  fraction="${fraction}000000000"
  echo $((10#${whole:-0} * 1000000000 + 10#${fraction:0:9}))
}

# rig_wait_until SECONDS WHAT CMD...: run CMD until it succeeds or SECONDS
# (a decimal) pass; on time-out log "timed out ... WHAT" and return 1. CMD
# runs at least once, in this shell (it may set variables), its output
# discarded. Every wait for something to happen in the rig and the tests
# goes through here.
rig_wait_until() {
  local seconds=$1 what=$2
  shift 2
  local limit_ns
  limit_ns=$(($(date +%s%N) + $(rig_seconds_as_ns "$seconds")))
  until "$@" >/dev/null 2>&1; do
    if (($(date +%s%N) >= limit_ns)); then
      rig_log "timed out after ${seconds}s waiting for: $what"
      return 1
    fi
    sleep "$RIG_POLL_INTERVAL_S"
  done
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

# _rig_leads_group_or_gone PID: PID leads its own process group, or it has
# ended (a zombie counts as ended).
_rig_leads_group_or_gone() {
  local pgid state
  read -r pgid state < <(ps -o pgid=,stat= -p "$1" 2>/dev/null)
  [[ -z $pgid || $pgid == "$1" || $state == Z* ]]
}

_rig_stop_group() {
  local pgid=$1 deadline_s=${2:-$RIG_STOP_DEADLINE_S}
  # A process started a moment ago leads its own group only once
  # own_group_exec.py runs (Python takes a tenth of a second to start):
  # before that a signal to its group reaches nobody, and the wait below
  # would wait for ever on a process nobody stopped (a test that failed at
  # once after rig_init hung so on the watchdog).
  if ! rig_wait_until "$deadline_s" "process $pgid to lead its own group" _rig_leads_group_or_gone "$pgid"; then
    kill -KILL "$pgid" 2>/dev/null || true
  fi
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
