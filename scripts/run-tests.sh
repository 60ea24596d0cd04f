#!/bin/bash
# Builds Lumenharbor three ways (plain, address+undefined sanitizers, thread
# sanitizer) and runs every test in each build: build/, build-asan/ and
# build-tsan/ in the repository's folder. It also cross-builds the Windows
# program (build-windows/, with its installer in build-windows/dist/) and
# runs its tests under Wine; the Windows libraries it links against are
# built once per recipe into a cache outside the clone
# (scripts/build-windows-deps.sh).
#
# The station tests bind fixed ports on 127.0.0.1, so one build's suite runs at
# a time on a loopback. As root, the suites run side by side, each in a network
# namespace of its own (a private loopback; see the lanes below); otherwise
# they run one after another.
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

# build DIR [NICENESS]: configures and builds one of the three trees. Their
# debug information is line tables only (-g1): enough for the sanitizers'
# stack traces, and the builds take a third less time than with full -g.
# The plain tree also builds the benchmarks, whose short smoke runs are
# tests (bench.*_smoke). The sanitizer trees are unity builds (several sources compiled as one, so
# Qt's and the test framework's headers are read once per batch): a TSan
# build takes 0.4 of the processor time. The plain tree compiles each source
# alone, as the project is built everywhere else, so that a source missing
# an include of its own still fails here.
build() {
  local unity=OFF benchmarks=ON
  [[ -n ${sanitizer[$1]} ]] && unity=ON benchmarks=OFF
  echo "=== $1: configure and build"
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENHARBOR_BUILD_BENCHMARKS="$benchmarks" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DCMAKE_UNITY_BUILD="$unity" -DLUMENHARBOR_SANITIZE="${sanitizer[$1]}" >/dev/null || exit 1
  nice -n "${2:-0}" cmake --build "$1" -j "$jobs" >"$1.build.log" 2>&1 \
    || { cat "$1.build.log"; exit 1; }
}

# build_windows [NICENESS]: the Windows libraries (from the cache when their
# recipe is unchanged), then the Windows tree with its installer.
build_windows() {
  local prefix
  echo "=== build-windows: the Windows libraries"
  prefix=$(nice -n "${1:-0}" ./scripts/build-windows-deps.sh 2>build-windows-deps.log | tail -n 1)
  cat build-windows-deps.log
  [[ -n $prefix && -f $prefix/.complete ]] || return 1
  echo "=== build-windows: configure and build"
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DLUMENHARBOR_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null || return 1
  nice -n "${1:-0}" cmake --build build-windows -j "$jobs" --target all windows-installer \
    >build-windows.build.log 2>&1 || { cat build-windows.build.log; return 1; }
  ls -l build-windows/dist
}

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
if ! make_namespace "lumenharbor-probe-$$"; then
  for dir in "${suites[@]}"; do build "$dir"; done
  build_windows || exit 1
  for dir in "${suites[@]}" build-windows; do
    echo "=== $dir: test"
    ctest --test-dir "$dir" --output-on-failure || status=1
  done
  exit $status
fi

# As root, the tests run in lanes side by side, each lane on a private
# loopback. The plain build's long tests of faults from outside (label
# "faults") measure gaps in the sound and times to recover, so their lane
# starts as soon as the plain build is there and keeps the normal priority,
# and takes the plain build's whole-desktop tests (label "desktops") with it;
# the sanitizer builds and the other lanes run niced, so that on two cores
# they take only what that lane leaves. A sanitizer build's desktop tests
# start as soon as that build is there, in a lane of their own. The longest
# engine test (label "early") goes with the desktops in each build: those
# lanes start first and end minutes before the rest.
lanes=()
pids=()
# start_lane NAME NICENESS BUILD_DIR [CTEST_ARGS...]
start_lane() {
  local name=$1 niceness=$2 dir=$3 ns="lumenharbor-$1-$$"
  shift 3
  make_namespace "$ns" || { echo "cannot make network namespace $ns"; exit 1; }
  echo "=== $name: tests started"
  nice -n "$niceness" ip netns exec "$ns" ctest --test-dir "$dir" --output-on-failure "$@" \
    >"$name.test.log" 2>&1 &
  lanes+=("$name")
  pids+=($!)
}

# start_windows_lane NICENESS: the Windows tree is built beside the Linux
# lanes, niced (its libraries take minutes the first time), and its tests
# then run under Wine on a private loopback of their own a little above the
# normal priority: several record the sound that Wine's winepulse moves to
# the sound server every 10 ms, which a starved Wine does late (a click),
# where Windows' own audio engine runs at a high priority. At the normal
# priority, beside the plain build's desktops (GNOME Shell and Plasma drawn
# in software), a recorded tone still clicked twice.
start_windows_lane() {
  local ns="lumenharbor-build-windows-$$"
  make_namespace "$ns" || { echo "cannot make network namespace $ns"; exit 1; }
  echo "=== build-windows: build and tests started"
  { build_windows "$1" && nice -n -5 ip netns exec "$ns" ctest --test-dir build-windows --output-on-failure -V; } \
    >build-windows.test.log 2>&1 &
  lanes+=(build-windows)
  pids+=($!)
}

build build
# -V: the figures these tests measure are shown when they pass too.
start_lane build-long 0 build -L "faults|desktops|early" -V
start_windows_lane 10
build build-asan 10
start_lane build-asan-desktops 10 build-asan -L "desktops|early"
build build-tsan 10
start_lane build-tsan-desktops 10 build-tsan -L "desktops|early"
start_lane build 10 build -LE "faults|desktops|early"
# Staggered, so that the lanes do not start their desktops at one moment.
sleep 15
start_lane build-asan 10 build-asan -LE "desktops|early"
sleep 15
start_lane build-tsan 10 build-tsan -LE "desktops|early"

failed=()
for i in "${!lanes[@]}"; do
  wait "${pids[$i]}" || { status=1; failed+=("${lanes[$i]}"); }
  echo "=== ${lanes[$i]}: test"
  cat "${lanes[$i]}.test.log"
done
# The lanes' logs are long; what failed is repeated at the very end, so that
# the tail of the output alone tells it.
for name in "${failed[@]}"; do
  echo "=== $name: what failed"
  grep -aE -A4 ': Failure$|FAIL:|unmet:|(ERROR|WARNING): [A-Za-z]*Sanitizer|SUMMARY: |\*\*\*(Failed|Timeout|Exception)' \
    "$name.test.log" | tail -n 60
done
exit $status
