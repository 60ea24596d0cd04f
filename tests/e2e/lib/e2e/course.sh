# The course of an end-to-end test: its log, failing and passing, steps,
# waits that fail the test, requirements noted and judged at the end, the
# wall clock, and a network namespace of the test's own. Sourced by e2e.sh.

e2e_log() { printf '%s\n' "$*" >&2; }

# e2e_fail TEXT: end the test as failed (status 1). Helpers run inside
# $(...) too: a failure there ends that subshell and tells the test's main
# shell with SIGUSR1, which then ends with status 1 as well. TERM is left to
# what stops a test from outside (ctest's time-out), which reads as 143.
e2e_fail() {
  e2e_log "FAIL: $*"
  if [[ -n ${E2E_MAIN_PID:-} && $BASHPID != "$E2E_MAIN_PID" ]]; then
    kill -USR1 "$E2E_MAIN_PID" 2>/dev/null
  fi
  exit 1
}

# The main shell's end when a subshell failed. Once the cleanup runs (it
# takes the EXIT trap away first), a failure in a subshell of a cleanup hook
# does not cut it short.
_e2e_failed_in_subshell() {
  local exit_trap
  exit_trap=$(trap -p EXIT)
  if [[ -n $exit_trap ]]; then
    exit 1
  fi
}

# e2e_begin PLAYER: check the executable, start the rig's bookkeeping.
e2e_begin() {
  E2E_PLAYER=$1
  [[ -x $E2E_PLAYER ]] || { e2e_log "FAIL: no player executable at '$E2E_PLAYER'"; exit 1; }
  E2E_PASSED=
  E2E_MAIN_PID=$BASHPID
  trap _e2e_failed_in_subshell USR1
  E2E_PLAYERS_SEEN=()
  E2E_STARTED_NS=$(date +%s%N)
  rig_init || exit 1
  E2E_SHOTS="$RIG_DIR/shots"
  mkdir -p "$E2E_SHOTS" "$RIG_DIR/users"
  rig_on_exit _e2e_on_exit
  unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
  export QT_QPA_PLATFORM=xcb
}

_e2e_on_exit() {
  [[ -n $E2E_PASSED ]] && return 0
  local name
  for name in "${E2E_PLAYERS_SEEN[@]}"; do
    [[ -r $RIG_DIR/logs/$name.log ]] || continue
    e2e_log "---- last lines of the trace of player '$name':"
    grep -v ' Seconds of 30 ' "$RIG_DIR/logs/$name.log" | tail -n 25 >&2
    if grep -Eq "$E2E_SANITIZER_REPORT" "$RIG_DIR/logs/$name.log"; then
      e2e_log "---- sanitizer report of player '$name':"
      grep -E -m1 -A40 "$E2E_SANITIZER_REPORT" "$RIG_DIR/logs/$name.log" >&2
    fi
  done
  if [[ -n ${E2E_ARTIFACT_DIR:-} ]]; then
    rm -rf "$E2E_ARTIFACT_DIR"
    mkdir -p "$E2E_ARTIFACT_DIR"
    cp -r "$RIG_DIR/logs" "$E2E_SHOTS" "$E2E_ARTIFACT_DIR/" 2>/dev/null
    cp "$RIG_DIR"/*.txt "$RIG_DIR"/*.log "$E2E_ARTIFACT_DIR/" 2>/dev/null
    e2e_log "artifacts kept in $E2E_ARTIFACT_DIR"
  fi
}

e2e_pass() {
  E2E_PASSED=1
  e2e_log "PASS ($(( ($(date +%s%N) - E2E_STARTED_NS) / 1000000 )) ms)"
}

# e2e_step TEXT: say what the test does next.
e2e_step() {
  e2e_log "-- [$(( ($(date +%s%N) - E2E_STARTED_NS) / 1000000 )) ms] $*"
}

# e2e_wait SECONDS WHAT CMD...: rig_wait_until, failing the test on timeout.
e2e_wait() {
  rig_wait_until "$@" || e2e_fail "gave up waiting for: $2"
}

# e2e_seconds_since NS: seconds (3 decimals) from a date +%s%N time to now.
e2e_seconds_since() {
  e2e_ns_as_seconds $(($(date +%s%N) - $1))
}

# e2e_ns_as_seconds NS: a non-negative span in nanoseconds as seconds with
# 3 decimals (the milliseconds cut off, not rounded).
e2e_ns_as_seconds() {
  local ms=$(($1 / 1000000))
  printf '%d.%03d\n' $((ms / 1000)) $((ms % 1000))
}

# ctest's SKIP_RETURN_CODE for tests that cannot run here.
E2E_SKIP_STATUS=77

# e2e_private_network SCRIPT ARGS...: run the test script again inside a
# network namespace made for it alone (its own loopback, its own nftables
# rules, its own port 8000), then remove the namespace and exit with the
# script's status. Works inside another namespace too. Without root there is
# no namespace to make: the test is skipped. Call it before e2e_begin.
e2e_private_network() {
  [[ -n ${E2E_PRIVATE_NETNS:-} ]] && return 0
  local script=$1 status
  if ((EUID != 0)); then
    e2e_log "SKIP: $(basename "$script") needs root: it makes a network namespace and nftables rules"
    exit "$E2E_SKIP_STATUS"
  fi
  command -v nft >/dev/null || { e2e_log "FAIL: nft is not installed (scripts/install-deps.sh)"; exit 1; }
  E2E_PRIVATE_NETNS="lumenharbor-$(basename "$script" .sh)-$$"
  ip netns add "$E2E_PRIVATE_NETNS" || { e2e_log "FAIL: cannot make network namespace $E2E_PRIVATE_NETNS"; exit 1; }
  trap 'ip netns delete "$E2E_PRIVATE_NETNS" 2>/dev/null' EXIT
  trap '[[ -n ${_e2e_netns_child:-} ]] && kill -TERM "$_e2e_netns_child" 2>/dev/null' TERM INT HUP
  ip -n "$E2E_PRIVATE_NETNS" link set lo up || exit 1
  export E2E_PRIVATE_NETNS
  ip netns exec "$E2E_PRIVATE_NETNS" bash "$@" &
  _e2e_netns_child=$!
  # A signal interrupts wait; the child, told to stop, is waited for again.
  until wait "$_e2e_netns_child"; status=$?; ! kill -0 "$_e2e_netns_child" 2>/dev/null; do :; done
  exit "$status"
}

# Requirements a scenario did not meet; the script goes on to measure the
# next scenario and fails at the end (e2e_finish).
E2E_UNMET=()

# e2e_unmet TEXT: note a requirement the player did not meet.
e2e_unmet() {
  e2e_log "FAIL: $*"
  E2E_UNMET+=("$*")
}

# e2e_require_at_most WHAT VALUE LIMIT: VALUE (seconds, kB, ...) must not
# exceed LIMIT; logs the figure either way.
e2e_require_at_most() {
  if python3 "$E2E_LIB_DIR/number_holds.py" "$2" "<=" "$3"; then
    e2e_log "   $1: $2 (at most $3)"
  else
    e2e_unmet "$1: $2, more than $3"
  fi
}

# e2e_finish: pass, or fail naming every unmet requirement.
e2e_finish() {
  if ((${#E2E_UNMET[@]} > 0)); then
    local unmet
    for unmet in "${E2E_UNMET[@]}"; do e2e_log "   unmet: $unmet"; done
    e2e_fail "${#E2E_UNMET[@]} requirement(s) not met"
  fi
  e2e_pass
}

# e2e_now_ns: the wall clock in nanoseconds.
e2e_now_ns() { date +%s%N; }

# e2e_sleep_until NS: sleep until the wall clock reaches NS (no-op if past).
e2e_sleep_until() {
  local left_ns=$(($1 - $(date +%s%N)))
  ((left_ns >= 1000000)) && sleep "$(e2e_ns_as_seconds "$left_ns")"
  return 0
}

# json_field JSON NAME: one field of a JSON object ("null" when null).
json_field() {
  python3 "$E2E_LIB_DIR/json_field.py" "$1" "$2"
}
