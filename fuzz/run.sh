#!/bin/bash
# Long fuzzing runs with libFuzzer: configures build-fuzz/ with clang and
# AddressSanitizer + UndefinedBehaviorSanitizer, builds the fuzz targets and
# fuzzes each one in turn, starting from its seed corpus.
#   fuzz/run.sh                    every target, 300 s each
#   fuzz/run.sh TARGET [SECONDS]   one target (icy_filter, response_headers,
#                                  head_reader, body_framing, reference_resolver,
#                                  playlist, frame_bitrate, ogg_comments,
#                                  track_title, engine_stream)
# New inputs that reach new code go to build-fuzz/corpus/TARGET (the seed
# corpus stays as it is); crashes go to build-fuzz/findings/TARGET. One fuzzer
# runs at a time, in one process.
set -eu
cd "$(dirname "$0")/.."

targets=(icy_filter response_headers head_reader body_framing reference_resolver playlist frame_bitrate ogg_comments
         track_title engine_stream)
default_seconds=300
if [ $# -ge 1 ] && [ "$1" != all ]; then targets=("$1"); fi
seconds=${2:-$default_seconds}
build=${FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMENHARBOR_SANITIZE=address -DLUMENHARBOR_FUZZ_LIBFUZZER=ON \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DLUMENHARBOR_BUILD_TESTS=OFF -DLUMENHARBOR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp}

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  # The whole engine plays each input for a moment: fewer, slower runs.
  extra=()
  if [ "$target" = engine_stream ]; then extra=(-timeout=10 -rss_limit_mb=4096); else extra=(-timeout=5); fi
  echo "=== $target: $seconds s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=16384 \
       -artifact_prefix="$findings/" -print_final_stats=1 "${extra[@]}" \
       "$corpus" "fuzz/corpus/$target" 2>"$build/fuzz-$target.log"; then
    status=1
    echo "$target: found a failing input, see $build/fuzz-$target.log and $findings/"
  fi
  grep -E '^(stat::|#[0-9]+[[:space:]]+DONE)' "$build/fuzz-$target.log" || true
done
exit $status
