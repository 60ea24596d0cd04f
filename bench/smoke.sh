#!/usr/bin/env bash
# A short run of one benchmark, as the test command makes it: one round, a
# few seconds of each phase, no busy-machine phase. It passes when the
# benchmark ends well and prints its table of figures and its goals; the
# figures of so short a run mean nothing.
#
#   bench/smoke.sh engine|player BUILD_DIR
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
which=$1 build_dir=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT

case $which in
  engine)
    BENCH_SETTLE_S=1 BENCH_SOUND_S=3 BENCH_FIRST_ROUNDS=1 BENCH_LOADED_S=0 \
      "$here/engine/run.sh" 3 "$build_dir" >"$out" 2>&1
    status=$?
    expected=("player    cpu_s/min" "engine " "mpg123 " "mpv " "engine per thread:" "goals (this run):")
    ;;
  player)
    BENCH_ROUNDS=1 BENCH_PLAY_S=5 BENCH_LOADED_S=0 "$here/player/run.sh" "$build_dir" >"$out" 2>&1
    status=$?
    expected=("first sound" "CPU s per minute" "peak RSS, MB" "lumenharbor per thread"
              "Goals for lumenharbor")
    ;;
  *)
    echo "usage: $0 engine|player BUILD_DIR" >&2
    exit 2
    ;;
esac

cat "$out"
if ((status != 0)); then
  echo "FAIL: the $which benchmark ended with status $status"
  exit 1
fi
for line in "${expected[@]}"; do
  grep -qF -- "$line" "$out" || { echo "FAIL: the $which benchmark printed no '$line'"; exit 1; }
done
echo "PASS: the $which benchmark printed its table"
