# Sourced by the engine benchmarks. engine_bench_program REPO BUILD_DIR:
# prints the path of the engine's benchmark program in BUILD_DIR, building
# it there first (Release) if it is missing.
engine_bench_program() {
  local repo=$1 build_dir=$2
  local program="$build_dir/bench/engine/lumenaudio_engine_bench"
  if [[ ! -x $program ]]; then
    echo "building the benchmark program in $build_dir ..." >&2
    cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build_dir" --target lumenaudio_engine_bench -j2 >/dev/null
  fi
  echo "$program"
}
