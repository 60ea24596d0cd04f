#!/usr/bin/env bash
# Runs the engine's test program with the real parts it needs, and stops
# them after.
#
#   run_engine_tests.sh TEST_PROGRAM [--fault] [--station] [--pulse] [--servers] [--debug-log]
#                       [--wine PREFIX DLL_DIRS] [-- PROGRAM_ARGS...]
#
#   --fault    the fault-injecting HTTP server (free loopback port)
#   --station  Icecast2 on 127.0.0.1:8000 with /256, /ogg, /chain and
#              /chain-format (ctest runs such tests under RESOURCE_LOCK station)
#   --pulse    a PulseAudio server with the null sink "rec"
#   --servers  nginx and MPD beside the station (with --station): see
#              tests/support/rig/servers.sh; nginx also serves Liquidsoap's
#              capture audio/tests/data/liquidsoap_three_links.opus as
#              /files/capture.opus (its path in RIG_CAPTURE_FILE)
#   --debug-log  the engine's debug lines and all else the program writes to
#              standard error go to a log that is shown whole if it fails
#   --wine PREFIX DLL_DIRS  TEST_PROGRAM is the Windows build: run it under
#              Wine with the Wine prefix PREFIX (a folder of this test's own)
#              and its DLLs found in DLL_DIRS (';'-separated): see wine_launch.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export RIG_SUPPORT_DIR="$here/../support"
source "$RIG_SUPPORT_DIR/rig.sh"

program=$1
shift
want_fault=0 want_station=0 want_pulse=0 want_servers=0 want_debug_log=0
wine_prefix='' wine_dll_dirs=''
while (($#)); do
  case $1 in
    --fault) want_fault=1 ;;
    --station) want_station=1 ;;
    --pulse) want_pulse=1 ;;
    --servers) want_servers=1 ;;
    --debug-log) want_debug_log=1 ;;
    --wine) wine_prefix=$2 wine_dll_dirs=$3; shift 2 ;;
    --) shift; break ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

sanitizers="$here/../sanitizers"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$sanitizers/lsan.supp:print_suppressions=0}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
# The engine reads no proxy for tests; keep the caller's proxies out anyway.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

rig_init
if ((want_fault)); then rig_fault_start; fi
if ((want_station)); then
  rig_station_start
  rig_station_source_start /chain
  rig_station_source_start /chain-format
fi
if ((want_servers)); then
  export RIG_CAPTURE_FILE="$here/../../audio/tests/data/liquidsoap_three_links.opus"
  rig_nginx_start "capture.opus=$RIG_CAPTURE_FILE"
  rig_mpd_start
fi
if ((want_pulse)); then rig_pulse_start; fi

launch=("$program")
if [[ -n $wine_prefix ]]; then
  source "$here/wine_launch.sh"
  IFS=';' read -r -a dll_dirs <<<"$wine_dll_dirs"
  wine_launch_setup "$wine_prefix" "${dll_dirs[@]}"
  launch=(wine "$program")
fi

status=0
if ((want_debug_log)); then
  debug_log="$RIG_DIR/engine-debug.log"
  LUMENAUDIO_DEBUG=1 "${launch[@]}" "$@" 2>"$debug_log" || status=$?
else
  "${launch[@]}" "$@" || status=$?
fi
if ((status != 0)); then
  if ((want_debug_log)); then
    echo "---- the program's standard error with the engine's debug lines"
    cat "$debug_log"
  fi
  for log in "$RIG_DIR"/logs/*.log; do
    [[ -s $log ]] || continue
    echo "---- rig log $(basename "$log") (last lines)"
    tail -n 20 "$log"
  done
fi
exit "$status"
