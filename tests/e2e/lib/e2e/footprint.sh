# The player's footprint: threads, open files and anonymous memory, and
# checks that a scenario leaves them as they were. Sourced by e2e.sh.

# player_footprint [PID]: "THREADS OPEN_FILES RSS_ANON_KB" of the player now.
player_footprint() {
  local pid=${1:-$PLAYER_PID} threads files anon
  threads=$(find "/proc/$pid/task" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  files=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  anon=$(awk '$1 == "RssAnon:" { print $2 }' "/proc/$pid/status" 2>/dev/null)
  [[ -n $anon ]] || e2e_fail "player $PLAYER_NAME has gone (no /proc/$pid/status)"
  echo "$threads $files $anon"
}

# player_thread_names [PID]: the names of the player's threads, sorted, on one line.
player_thread_names() {
  cat /proc/"${1:-$PLAYER_PID}"/task/*/comm 2>/dev/null | sort | tr '\n' ' '
}

# expect_footprint_kept WHAT BEFORE AFTER MAX_ANON_GROWTH_KB: threads and
# open files the same, anonymous memory grown by less than the limit.
expect_footprint_kept() {
  local what=$1 threads0 files0 anon0 threads1 files1 anon1
  read -r threads0 files0 anon0 <<<"$2"
  read -r threads1 files1 anon1 <<<"$3"
  e2e_log "   $what: threads $threads0 -> $threads1, open files $files0 -> $files1," \
    "RssAnon $anon0 -> $anon1 kB ($((anon1 - anon0)) kB)"
  ((threads1 == threads0)) \
    || e2e_unmet "$what: $threads0 threads became $threads1 ($(player_thread_names))"
  ((files1 == files0)) || e2e_unmet "$what: $files0 open files became $files1"
  ((anon1 - anon0 < $4)) || e2e_unmet "$what: RssAnon grew by $((anon1 - anon0)) kB, not less than $4 kB"
}

# E2E_FOOTPRINT_SETTLE_S: how long threads and files that are still being
# torn down (a stream just replaced) are given to go before a footprint
# counts; a leak stays, a teardown in flight does not.
E2E_FOOTPRINT_SETTLE_S=5

_footprint_counts_match() {
  local threads0 files0 threads1 files1
  read -r threads0 files0 _ <<<"$1"
  read -r threads1 files1 _ <<<"$(player_footprint)"
  ((threads1 == threads0 && files1 == files0))
}

# player_footprint_like BEFORE: the player's footprint once its threads and
# open files match BEFORE, or after E2E_FOOTPRINT_SETTLE_S if they never do.
player_footprint_like() {
  rig_wait_until "$E2E_FOOTPRINT_SETTLE_S" "threads and files as before" \
    _footprint_counts_match "$1" || true
  player_footprint
}
