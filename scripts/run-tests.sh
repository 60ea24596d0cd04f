#!/bin/bash
# Builds Lumenharbor three ways (plain, address+undefined sanitizers, thread
# sanitizer) and runs every test in each build: build/, build-asan/ and
# build-tsan/ in the repository's folder.
#
# The station tests bind fixed ports on 127.0.0.1, so one build's suite runs at
# a time on a loopback. As root, each suite gets a network namespace of its own
# (a private loopback) and the three run side by side; otherwise they run one
# after another.
#
# A failed test is a failure: nothing is run again. Tests that depend on
# timing wait for the event they need, with a deadline.
set -u
cd "$(dirname "$0")/.."

jobs=${JOBS:-2}
suites=(build build-asan build-tsan)
declare -A sanitizer=([build]="" [build-asan]=address [build-tsan]=thread)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp}

for dir in "${suites[@]}"; do
  echo "=== $dir: configure and build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENHARBOR_BUILD_BENCHMARKS=OFF \
        -DLUMENHARBOR_SANITIZE="${sanitizer[$dir]}" >/dev/null || exit 1
  cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; exit 1; }
done

namespaces=()
remove_namespaces() {
  for ns in "${namespaces[@]}"; do ip netns delete "$ns" 2>/dev/null; done
}
trap remove_namespaces EXIT

# make_namespace NAME: a network namespace with its loopback up, or failure.
make_namespace() {
  [ "$(id -u)" = 0 ] && command -v ip >/dev/null || return 1
  ip netns add "$1" 2>/dev/null || return 1
  namespaces+=("$1")
  ip netns exec "$1" ip link set lo up 2>/dev/null
}

status=0
if make_namespace "lumenharbor-probe-$$"; then
  echo "=== running the three suites side by side, each on a private loopback"
  pids=()
  delay=0
  for dir in "${suites[@]}"; do
    ns="lumenharbor-$dir-$$"
    make_namespace "$ns" || { echo "cannot make network namespace $ns"; exit 1; }
    # Staggered, so that the suites do not start their desktops at one moment.
    (sleep "$delay"; exec ip netns exec "$ns" ctest --test-dir "$dir" --output-on-failure) \
      >"$dir.test.log" 2>&1 &
    pids+=($!)
    delay=$((delay + 15))
  done
  for i in "${!suites[@]}"; do
    wait "${pids[$i]}" || status=1
    echo "=== ${suites[$i]}: test"
    cat "${suites[$i]}.test.log"
  done
else
  for dir in "${suites[@]}"; do
    echo "=== $dir: test"
    ctest --test-dir "$dir" --output-on-failure || status=1
  done
fi

exit $status
