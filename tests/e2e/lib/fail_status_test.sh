#!/usr/bin/env bash
# How an end-to-end test ends, checked on tiny test scripts that stand on the
# library and the rig but need no desktop or station: a failure ends the
# test with status 1 wherever e2e_fail runs (in the test's own shell, inside
# $(...)), also at once after e2e_begin; its reason is printed; the rig's
# cleanup stops every process the rig started and keeps the artefacts; and
# it is over within seconds. A test stopped from outside (ctest's time-out,
# timeout -s TERM) still reads as killed, 143.
#
# Usage: fail_status_test.sh     (exit 0 when every case holds)
set -u
LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/lumenharbor-fail-status.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

CASE_DEADLINE_S=15   # a case that runs longer hangs
CASE_QUICK_S=5       # how long a failing or killed test may take to end

# The tiny test: the rig's bookkeeping, one process spawned through the rig,
# the groups to check written to $2, then the end named by $3. "settled"
# waits until the rig's processes lead their own groups first; "at-once"
# ends while they may still be starting.
cat >"$WORK/tiny_test.sh" <<'EOF'
set -u
source "$1/e2e.sh"
e2e_begin /bin/true
rig_spawn sleeper sleep 300
printf '%s\n' "$$" "$_RIG_WATCHDOG_PID" "$RIG_LAST_PID" >"$2.tmp" && mv "$2.tmp" "$2"
leads_own_group() { [[ $(ps -o pgid= -p "$1" | tr -d ' ') == "$1" ]]; }
if [[ $4 == settled ]]; then
  e2e_wait 5 "the watchdog's own group" leads_own_group "$_RIG_WATCHDOG_PID"
  e2e_wait 5 "the sleeper's own group" leads_own_group "$RIG_LAST_PID"
fi
case $3 in
  fail-in-substitution) text=$(e2e_fail "the helper failed"); e2e_log "went on after: $text" ;;
  fail-in-shell) e2e_fail "the test failed" ;;
  wait-for-kill) e2e_wait 300 "a kill from outside" false ;;
esac
e2e_log "went on after the end"
e2e_pass
EOF

FAILED=0
# check TEXT CMD...: CMD must succeed, or the case fails with TEXT.
check() {
  local text=$1
  shift
  if ! "$@"; then
    printf 'FAIL: %s: %s\n' "$CASE" "$text"
    FAILED=1 CASE_FAILED=1
  fi
}

at_most() { (($1 <= $2)); }
lacks() { ! grep -q -- "$2" "$1"; }

# no_process_left PIDS_FILE: neither a process nor a process group of the
# recorded ones (the test's shell, the watchdog, the sleeper) remains.
no_process_left() {
  local pid left
  while read -r pid; do
    left=$(ps -e -o pid=,pgid=,stat=,args= | awk -v p="$pid" '($1 == p || $2 == p) && $3 !~ /^Z/')
    [[ -z $left ]] || { printf '  left: %s\n' "$left"; return 1; }
  done <"$1"
}

# run_case NAME END TIMING STATUS TEXT: run the tiny test ending as END
# (for "wait-for-kill" it is sent TERM once it waits), expect STATUS, TEXT
# on its standard error, no process of its rig left, its artefacts kept.
run_case() {
  CASE=$1 CASE_FAILED=0
  local end=$2 timing=$3 want_status=$4 want_text=$5 dir="$WORK/$1"
  mkdir -p "$dir"
  local started_ns status elapsed_ms
  started_ns=$(date +%s%N)
  E2E_ARTIFACT_DIR="$dir/artifacts" timeout -k 2 "$CASE_DEADLINE_S" \
    bash "$WORK/tiny_test.sh" "$LIB_DIR" "$dir/pids" "$end" "$timing" 2>"$dir/stderr" &
  local runner=$!
  if [[ $end == wait-for-kill ]]; then
    local i
    for ((i = 0; i < 200; i++)); do
      [[ -s $dir/pids ]] && break
      sleep 0.05
    done
    sleep 0.5   # into its wait (a kill that comes earlier is as good)
    kill -TERM "$(head -n1 "$dir/pids")"
  fi
  wait "$runner"
  status=$?
  elapsed_ms=$((($(date +%s%N) - started_ns) / 1000000))
  printf '%-28s status %s in %d ms\n' "$CASE" "$status" "$elapsed_ms"
  local hung=
  ((status == 124)) && hung=' (it hung)'
  check "status $status, not $want_status$hung" test "$status" -eq "$want_status"
  check "ended after $elapsed_ms ms" at_most "$elapsed_ms" $((CASE_QUICK_S * 1000))
  check "the reason '$want_text' is not on its standard error" grep -qF -- "$want_text" "$dir/stderr"
  check "it went on after it failed" lacks "$dir/stderr" 'went on after'
  check "it did not record its processes" test -s "$dir/pids"
  [[ -s $dir/pids ]] && check "a process of the rig is left" no_process_left "$dir/pids"
  check "no artefacts were kept" test -f "$dir/artifacts/logs/sleeper.log"
  if ((CASE_FAILED)); then sed 's/^/  | /' "$dir/stderr"; fi
}

#        name                      end                   timing   status text
run_case failed-in-substitution    fail-in-substitution  settled  1      "FAIL: the helper failed"
run_case failed-in-its-shell       fail-in-shell         settled  1      "FAIL: the test failed"
run_case failed-at-once-in-subst   fail-in-substitution  at-once  1      "FAIL: the helper failed"
run_case failed-at-once-in-shell   fail-in-shell         at-once  1      "FAIL: the test failed"
run_case killed-while-it-waits     wait-for-kill         settled  143    "artifacts kept in"

if ((FAILED)); then
  echo "FAIL: an end-to-end test does not end as it should"
  exit 1
fi
echo "PASS"
