#!/usr/bin/env bash
# Lumenharbor on its built-in demo station.
#
#   scripts/demo.sh [BUILD_DIR]      (or LUMENHARBOR_BUILD_DIR; default: build/)
#
# Starts a local Icecast2 station on 127.0.0.1:8000 whose mount /256 plays a
# soft chord progression (made by ffmpeg) with a title that changes every
# few seconds, and a small local endpoint for the player's listener pings.
# Then:
# - with a display: runs the player on it; click its tray icon to listen,
#   right-click and Quit to end the demo;
# - without a display: runs the same on a virtual screen with a tray and a
#   silent sound sink, clicks the icon itself, waits for the title, and
#   leaves a screenshot of the tooltip and a WAV recording of what was played
#   in a folder whose name it prints on standard output.
# Everything the demo started is stopped when it ends.
set -u

REPO_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-${LUMENHARBOR_BUILD_DIR:-$REPO_DIR/build}}"
PLAYER="$BUILD_DIR/src/lumenharbor"
TITLE_PERIOD_S=4
DEMO_TITLES=(
  "Lumenharbor Demo - Evening in C"
  "Lumenharbor Demo - Tide in A Minor"
  "Lumenharbor Demo - Harbor Lights in F"
  "Lumenharbor Demo - Homecoming in G"
)
RECORD_S=8               # what the headless demo records after the title shows
HEADLESS_OPEN_S=30       # click to title, generous for slow machines
SHOT_MARGIN=12           # pixels around icon and tooltip in tooltip.png

say() { printf 'demo: %s\n' "$*" >&2; }

if [[ ! -x $PLAYER ]]; then
  say "no player at $PLAYER; build first: cmake -S . -B build && cmake --build build -j2"
  exit 1
fi

# The test helpers set up a bare X session (no D-Bus, the xcb platform); a
# real desktop keeps its own.
desktop_dbus=${DBUS_SESSION_BUS_ADDRESS-}
desktop_platform=${QT_QPA_PLATFORM-}
source "$REPO_DIR/tests/e2e/lib/e2e.sh"
e2e_begin "$PLAYER"

start_station() {
  say "starting the demo station on 127.0.0.1:8000"
  # The rig's demo signal on /256: a soft chord progression.
  RIG_SIGNAL=chord rig_station_start \
    || { say "the demo station did not start (is port 8000 taken?)"; exit 1; }
  rig_station_set_title /256 "${DEMO_TITLES[0]}" || exit 1
  rig_station_title_cycle /256 "$TITLE_PERIOD_S" "${DEMO_TITLES[@]}" || exit 1
  ping_server_start
}

# on_a_desktop: the player on the user's own display and sound server.
on_a_desktop() {
  if ! pactl info >/dev/null 2>&1; then
    say "no sound server answers; starting PulseAudio for this session"
    if pulseaudio --start --exit-idle-time=-1 >/dev/null 2>&1; then
      rig_on_exit 'pulseaudio --kill >/dev/null 2>&1'
    else
      say "PulseAudio did not start: the player will say it cannot play sound"
    fi
  fi
  start_station
  [[ -n $desktop_dbus ]] && export DBUS_SESSION_BUS_ADDRESS="$desktop_dbus"
  if [[ -n $desktop_platform ]]; then export QT_QPA_PLATFORM="$desktop_platform"; else unset QT_QPA_PLATFORM; fi
  say "click the tray icon to listen; right-click it and choose Quit to end the demo"
  LUMENHARBOR_STATION_HOST=127.0.0.1 LUMENHARBOR_PING_HOST="$PING_HOST" "$PLAYER"
  local status=$?
  say "the player ended with status $status"
  E2E_PASSED=1
  return "$status"
}

# save_tooltip_shot DIR: the whole screen as screen.png, and the corner with
# the icon and its tooltip as tooltip.png.
save_tooltip_shot() {
  local screen tip box
  screen=$(shot_screen screen)
  cp "$screen" "$1/screen.png"
  tip=$(x_windows_of_type TOOLTIP | head -n1)
  if [[ -z $tip ]]; then
    cp "$(cat "$RIG_DIR/last-tooltip-shot")" "$1/tooltip.png"
    return 0
  fi
  box=$( { x_geometry "$tip"; x_geometry "$ICON_WINDOW"; } | awk -v m="$SHOT_MARGIN" '
    { if (NR == 1 || $1 < x0) x0 = $1; if (NR == 1 || $2 < y0) y0 = $2
      if ($1 + $3 > x1) x1 = $1 + $3; if ($2 + $4 > y1) y1 = $2 + $4 }
    END { x0 = (x0 > m) ? x0 - m : 0; y0 = (y0 > m) ? y0 - m : 0
          printf "%dx%d+%d+%d", x1 - x0 + m, y1 - y0 + m, x0, y0 }')
  convert "$screen" -crop "$box" +repage "$1/tooltip.png"
}

# headless: the same stack on a virtual screen with a silent sink.
headless() {
  local out
  out=${LUMENHARBOR_DEMO_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/lumenharbor-demo.XXXXXX")}
  mkdir -p "$out"
  say "no display: running on a virtual screen with a silent sound sink"
  rig_pulse_start || e2e_fail "the sound server did not start"
  rig_x_start || e2e_fail "the virtual screen did not start"
  start_station
  local recording="$RIG_DIR/played.raw"
  rig_record_start "$recording" || e2e_fail "the recorder did not start"

  e2e_user demo
  player_start player LUMENHARBOR_STATION_HOST=127.0.0.1 LUMENHARBOR_PING_HOST="$PING_HOST"
  trace_wait "$E2E_START_DEADLINE_S" "clickOff"
  icon_wait "$E2E_UI_DEADLINE_S"
  say "clicking the tray icon"
  local mark from
  mark=$(trace_mark)
  from=$(rig_record_mark "$recording")
  icon_click 1
  trace_wait_match "$HEADLESS_OPEN_S" '^Updating track info:  "Lumenharbor Demo - ' "$mark"
  local text
  text=$(tooltip_wait "$E2E_UI_DEADLINE_S" "Lumenharbor.?Demo")
  save_tooltip_shot "$out"
  say "the tooltip reads: $text"
  sleep "$RECORD_S"
  sox -q -t raw -r 44100 -e signed-integer -b 16 -c 2 "$recording" "$out/played.wav" \
    trim "$(awk -v b="$from" 'BEGIN { printf "%.3f", b / 4 / 44100 }')" \
    || e2e_fail "could not write the recording"
  trace_lines >"$out/trace.txt"
  menu_choose Quit
  player_wait_exit "$E2E_EXIT_DEADLINE_S"
  local level
  level=$(e2e_analyze rms "$recording" --start-byte "$from" --end-byte "$(rig_record_mark "$recording")")
  say "recorded $(soxi -D "$out/played.wav" 2>/dev/null) s from the click on, level $level (full scale 1)"
  say "the player ended with status $PLAYER_STATUS"
  E2E_PASSED=1
  echo "$out"
}

if [[ -n ${DISPLAY:-} ]]; then
  on_a_desktop
else
  headless
fi
