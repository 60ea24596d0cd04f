#!/usr/bin/env bash
# The WASAPI output through a real sound server: the test program runs under
# Wine, whose winepulse plays WASAPI shared mode into the rig's PulseAudio
# null sink; the sink's monitor is recorded, and wasapi_recording_judge.py
# judges the recording against the marks the program left.
#
# usage: wasapi_output_test.sh PROGRAM.exe DLL_DIR...
#   DLL_DIR: folders Wine looks in for the program's DLLs (WINEPATH).
# WINEPREFIX may name a Wine prefix to use; otherwise one of the test's own
# is made (its first start takes a few seconds).
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$1
shift
# shellcheck source=../../tests/support/rig.sh
source "$here/../../tests/support/rig.sh"
rig_init || exit 1

for tool in wine winepath wineserver pulseaudio parec python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

export WINEPREFIX=${WINEPREFIX:-$RIG_DIR/wine}
export WINEDEBUG=-all
WINEPATH=$(IFS=';'; echo "$*")
export WINEPATH
rig_on_exit "wineserver -k 2>/dev/null"

rig_pulse_start || exit 1
recording="$RIG_DIR/rec.raw"
marks="$RIG_DIR/marks.txt"
: >"$marks"
rig_record_start "$recording" || exit 1

LUMENAUDIO_TEST_RECORDING=$(winepath -w "$recording") \
LUMENAUDIO_TEST_MARKS=$(winepath -w "$marks") \
LUMENAUDIO_DEBUG=1 \
  wine "$program" --gtest_brief=0
status=$?
rig_record_stop
echo "test program: status $status"
echo "marks:"; cat "$marks"
python3 "$here/wasapi_recording_judge.py" "$recording" "$marks"
judged=$?
if [[ -n ${WASAPI_TEST_KEEP:-} ]]; then
  cp "$recording" "$marks" "$WASAPI_TEST_KEEP"/
fi
if [[ $status -eq 0 && $judged -eq 0 ]]; then
  echo "1 passed, 0 failed"
  exit 0
fi
echo "0 passed, 1 failed"
exit 1
