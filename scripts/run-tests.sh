#!/bin/sh
# Builds Lumenharbor three ways (plain, address+undefined sanitizers, thread
# sanitizer) and runs every test in each. Build folders: build/, build-asan/,
# build-tsan/ next to this script's repository.
set -eu
cd "$(dirname "$0")/.."

jobs=${JOBS:-2}
status=0

run_suite() {
  dir=$1
  shift
  echo "=== $dir: configure and build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENHARBOR_BUILD_BENCHMARKS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $dir: test"
  if ! ctest --test-dir "$dir" --output-on-failure; then
    status=1
  fi
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp}
export TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$PWD/tests/sanitizers/tsan.supp"

run_suite build
run_suite build-asan -DLUMENHARBOR_SANITIZE=address
run_suite build-tsan -DLUMENHARBOR_SANITIZE=thread

exit $status
