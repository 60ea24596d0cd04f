# Helpers for driving the real player as a person would: start it on the
# rig's virtual desktop, read its trace, find and click its tray icon, read
# tooltips, menus and boxes from screenshots.
#
#   source tests/e2e/lib/e2e.sh
#   e2e_begin /path/to/lumenharbor      # rig_init, artifacts on failure
#   rig_pulse_start; rig_x_start        # the rig's sound server and desktop
#   e2e_user alice                      # a fresh HOME / XDG_CONFIG_HOME
#   player_start first                  # the player, trace in $PLAYER_TRACE
#   trace_wait 20 "clickOff"
#   icon_click 1
#   ...
#   e2e_pass
#
# Every wait has a deadline; a missed one ends the test with "FAIL: ...".
# On failure the rig's logs, the traces and the screenshots are copied to
# $E2E_ARTIFACT_DIR (when set) before the rig stops.

E2E_LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../../support/rig.sh
source "$E2E_LIB_DIR/../../support/rig.sh"

# Sanitizer builds start and stop several times slower: deadlines are sized
# for them, and a healthy run never waits them out.
E2E_START_DEADLINE_S=${E2E_START_DEADLINE_S:-30}
E2E_EXIT_DEADLINE_S=${E2E_EXIT_DEADLINE_S:-15}
E2E_UI_DEADLINE_S=${E2E_UI_DEADLINE_S:-10}
# Tooltips appear after the pointer rests on the icon for a while.
E2E_TOOLTIP_REST_S=1.2
# The trace with a time stamp (seconds since the process started) before
# each message; trace_* helpers strip it again.
E2E_TIMED_PATTERN='%{time process}|%{message}'
E2E_SANITIZER_REPORT='ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:|SUMMARY: (Address|Thread|UndefinedBehavior)Sanitizer'

e2e_log() { printf '%s\n' "$*" >&2; }

# e2e_fail TEXT: end the test as failed. Helpers run inside $(...) too: a
# failure there also stops the test's main shell.
e2e_fail() {
  e2e_log "FAIL: $*"
  if [[ -n ${E2E_MAIN_PID:-} && $BASHPID != "$E2E_MAIN_PID" ]]; then
    kill -TERM "$E2E_MAIN_PID" 2>/dev/null
  fi
  exit 1
}

# e2e_begin PLAYER: check the executable, start the rig's bookkeeping.
e2e_begin() {
  E2E_PLAYER=$1
  [[ -x $E2E_PLAYER ]] || { e2e_log "FAIL: no player executable at '$E2E_PLAYER'"; exit 1; }
  E2E_PASSED=
  E2E_MAIN_PID=$BASHPID
  E2E_PLAYERS_SEEN=()
  E2E_STARTED_NS=$(date +%s%N)
  rig_init || exit 1
  E2E_SHOTS="$RIG_DIR/shots"
  mkdir -p "$E2E_SHOTS" "$RIG_DIR/users"
  rig_on_exit _e2e_on_exit
  unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
  export QT_QPA_PLATFORM=xcb
}

_e2e_on_exit() {
  [[ -n $E2E_PASSED ]] && return 0
  local name
  for name in "${E2E_PLAYERS_SEEN[@]}"; do
    [[ -r $RIG_DIR/logs/$name.log ]] || continue
    e2e_log "---- last lines of the trace of player '$name':"
    grep -v ' Seconds of 30 ' "$RIG_DIR/logs/$name.log" | tail -n 25 >&2
    if grep -Eq "$E2E_SANITIZER_REPORT" "$RIG_DIR/logs/$name.log"; then
      e2e_log "---- sanitizer report of player '$name':"
      grep -E -m1 -A40 "$E2E_SANITIZER_REPORT" "$RIG_DIR/logs/$name.log" >&2
    fi
  done
  if [[ -n ${E2E_ARTIFACT_DIR:-} ]]; then
    rm -rf "$E2E_ARTIFACT_DIR"
    mkdir -p "$E2E_ARTIFACT_DIR"
    cp -r "$RIG_DIR/logs" "$E2E_SHOTS" "$E2E_ARTIFACT_DIR/" 2>/dev/null
    cp "$RIG_DIR"/*.txt "$RIG_DIR"/*.log "$E2E_ARTIFACT_DIR/" 2>/dev/null
    e2e_log "artifacts kept in $E2E_ARTIFACT_DIR"
  fi
}

e2e_pass() {
  E2E_PASSED=1
  e2e_log "PASS ($(( ($(date +%s%N) - E2E_STARTED_NS) / 1000000 )) ms)"
}

# e2e_step TEXT: say what the test does next.
e2e_step() {
  e2e_log "-- [$(( ($(date +%s%N) - E2E_STARTED_NS) / 1000000 )) ms] $*"
}

# e2e_wait SECONDS WHAT CMD...: rig_wait_until, failing the test on timeout.
e2e_wait() {
  rig_wait_until "$@" || e2e_fail "gave up waiting for: $2"
}

# e2e_seconds_since NS: seconds (3 decimals) from a date +%s%N time to now.
e2e_seconds_since() {
  local ms=$(( ($(date +%s%N) - $1) / 1000000 ))
  printf '%d.%03d\n' $((ms / 1000)) $((ms % 1000))
}

# ---------------------------------------------------------------- the player

# e2e_user NAME: use a settings home of its own (made on first use).
e2e_user() {
  E2E_HOME="$RIG_DIR/users/$1"
  mkdir -p "$E2E_HOME/.config"
}

# player_settings_file: where the player keeps its settings for this user.
player_settings_file() {
  echo "$E2E_HOME/.config/Quillmark/Lumenharbor.conf"
}

# player_stored_uid: the identifier kept in the settings ("" when none).
player_stored_uid() {
  local file
  file=$(player_settings_file)
  [[ -r $file ]] || return 0
  sed -n 's/^UID=//p' "$file" | head -n1
}

# player_start NAME [VAR=VALUE...]: start the player under the rig with the
# current user's home and the given extra environment. Sets PLAYER_NAME,
# PLAYER_PID and PLAYER_TRACE (its standard error: the trace).
player_start() {
  local name=$1
  shift
  [[ -n ${E2E_HOME:-} ]] || e2e_user default
  rig_spawn "$name" env HOME="$E2E_HOME" XDG_CONFIG_HOME="$E2E_HOME/.config" \
    QT_QPA_PLATFORM=xcb "$@" "$E2E_PLAYER" || e2e_fail "could not start player $name"
  PLAYER_NAME=$name
  PLAYER_PID=$RIG_LAST_PID
  PLAYER_TRACE="$RIG_DIR/logs/$name.log"
  E2E_PLAYERS_SEEN+=("$name")
}

# player_alive [PID]: true while the process runs (a zombie counts as gone).
player_alive() {
  local state
  state=$(ps -o stat= -p "${1:-$PLAYER_PID}" 2>/dev/null) || return 1
  [[ -n $state && $state != Z* ]]
}

_player_gone() { ! player_alive "$1"; }

# player_wait_exit SECONDS: wait for the current player to end; sets
# PLAYER_STATUS. A player that outlives the deadline is killed and the test
# fails.
player_wait_exit() {
  local seconds=$1
  if ! rig_wait_until "$seconds" "player $PLAYER_NAME to exit" _player_gone "$PLAYER_PID"; then
    kill -KILL -- "-$PLAYER_PID" 2>/dev/null
    e2e_fail "player $PLAYER_NAME still runs ${seconds}s later"
  fi
  wait "$PLAYER_PID" 2>/dev/null
  PLAYER_STATUS=$?
  rig_stop "$PLAYER_NAME"
}

# player_kill9: kill -9 the current player, as a crash would end it.
player_kill9() {
  kill -KILL "$PLAYER_PID" 2>/dev/null
  player_wait_exit "$E2E_EXIT_DEADLINE_S"
}

# player_expect_clean_trace: no sanitizer reported anything.
player_expect_clean_trace() {
  local trace=${1:-$PLAYER_TRACE}
  if grep -Eq "$E2E_SANITIZER_REPORT" "$trace"; then
    grep -E -m5 -A8 "$E2E_SANITIZER_REPORT" "$trace" >&2
    e2e_fail "a sanitizer reported a fault in $(basename "$trace")"
  fi
}

# ---------------------------------------------------------------- the trace

# trace_lines [FILE]: the trace's messages, time stamps removed.
trace_lines() {
  sed -E 's/^ *[0-9]+\.[0-9]{3}\|//' "${1:-$PLAYER_TRACE}"
}

# trace_mark: the number of trace lines so far; later waits look after it.
trace_mark() {
  wc -l <"$PLAYER_TRACE"
}

# trace_count LINE [MARK]: how many messages equal LINE (after MARK).
trace_count() {
  trace_lines | tail -n +"$(( ${2:-0} + 1 ))" | grep -cFx -- "$1"
}

_trace_has_after() { (( $(trace_count "$2" "$1") > 0 )); }

# trace_wait SECONDS LINE [MARK]: wait for a message equal to LINE.
trace_wait() {
  e2e_wait "$1" "trace line '$2'" _trace_has_after "${3:-0}" "$2"
}

_trace_matches_after() {
  trace_lines | tail -n +"$(( $1 + 1 ))" | grep -Eq -- "$2"
}

# trace_wait_match SECONDS REGEX [MARK]: wait for a message matching REGEX.
trace_wait_match() {
  e2e_wait "$1" "a trace line matching /$2/" _trace_matches_after "${3:-0}" "$2"
}

# trace_times LINE [MARK]: the time stamps (seconds since start) of the
# messages equal to LINE; needs QT_MESSAGE_PATTERN=$E2E_TIMED_PATTERN.
trace_times() {
  tail -n +"$(( ${2:-0} + 1 ))" "$PLAYER_TRACE" \
    | awk -v want="$1" '{ bar = index($0, "|"); if (bar && substr($0, bar + 1) == want) print substr($0, 1, bar - 1) + 0 }'
}

# trace_expect_in_order LINE...: the messages appear in this order (other
# lines may come between them). Fails with the first missing one.
trace_expect_in_order() {
  trace_expect_in_order_after 0 "$@"
}

# trace_expect_in_order_after MARK LINE...: the same, after line MARK.
trace_expect_in_order_after() {
  local mark=$1 missing
  shift
  missing=$(trace_lines | tail -n +"$((mark + 1))" | python3 "$E2E_LIB_DIR/lines_in_order.py" "$@")
  [[ -z $missing ]] || e2e_fail "trace lacks, in order, the line $missing"
}

_trace_count_reaches() { (($(trace_count "$2" "$1") >= $3)); }

# trace_wait_count SECONDS LINE COUNT [MARK]: wait for COUNT such messages.
trace_wait_count() {
  e2e_wait "$1" "$3 trace lines '$2'" _trace_count_reaches "${4:-0}" "$2" "$3"
}

# ---------------------------------------------------------------- the desktop

# x_windows_of PID: the visible top-level windows of a process.
x_windows_of() {
  xdotool search --onlyvisible --pid "${1:-$PLAYER_PID}" 2>/dev/null || true
}

x_parent_of() {
  xwininfo -children -id "$1" 2>/dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p'
}

x_root() {
  xwininfo -root 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p'
}

# x_window_type W: the first _NET_WM_WINDOW_TYPE of W, e.g. TOOLTIP, DIALOG.
x_window_type() {
  xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null \
    | sed -n 's/.*= _NET_WM_WINDOW_TYPE_\([A-Z_]*\).*/\1/p'
}

# x_windows_of_type TYPE [PID]: the process's visible windows of that type.
x_windows_of_type() {
  local w
  for w in $(x_windows_of "${2:-$PLAYER_PID}"); do
    [[ $(x_window_type "$w") == "$1" ]] && echo "$w"
  done
  return 0
}

_x_has_window_of_type() { [[ -n $(x_windows_of_type "$1" "${2:-$PLAYER_PID}") ]]; }
_x_has_no_window_of_type() { ! _x_has_window_of_type "$@"; }

# x_wait_window_of_type SECONDS TYPE: wait for such a window, print its id.
x_wait_window_of_type() {
  e2e_wait "$1" "a $2 window of player $PLAYER_NAME" _x_has_window_of_type "$2"
  x_windows_of_type "$2" | head -n1
}

# x_geometry W: "X Y WIDTH HEIGHT" on the screen. Without a window id it
# fails (xwininfo alone would wait for a click that picks a window).
x_geometry() {
  [[ -n $1 ]] || return 1
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 }
    END { if (w) print x, y, w, h; else exit 1 }'
}

# shot_window W LABEL: a screenshot of what the screen shows where W is;
# prints the file name.
shot_window() {
  local geometry file gx gy gw gh
  geometry=$(x_geometry "$1") || e2e_fail "window $1 has gone"
  read -r gx gy gw gh <<<"$geometry"
  file=$(_shot_name "$2")
  import -window root -crop "${gw}x${gh}+${gx}+${gy}" +repage "$file" 2>/dev/null \
    || e2e_fail "screenshot $2 failed"
  echo "$file"
}

# Screenshots are named by the time they were taken, in ms since the start.
_shot_name() {
  printf '%s/%07d-%s.png\n' "$E2E_SHOTS" $(( ($(date +%s%N) - E2E_STARTED_NS) / 1000000 )) "$1"
}

# shot_screen LABEL: the whole screen; prints the file name.
shot_screen() {
  local file
  file=$(_shot_name "$1")
  import -window root "$file" 2>/dev/null || e2e_fail "screenshot $1 failed"
  echo "$file"
}

# ocr_text IMAGE: the text tesseract reads, on one line, spaces squeezed.
ocr_text() {
  python3 "$E2E_LIB_DIR/ocr_lines.py" "$1" | cut -d' ' -f5- | tr '\n' ' ' | tr -s ' ' \
    | sed 's/^ //; s/ $//'
}

# ocr_matches TEXT REGEX: OCR text matches an extended regex, ignoring case
# and spacing (tesseract may join or split words).
ocr_matches() {
  local squeezed pattern
  squeezed=$(tr -d ' ' <<<"$1")
  pattern=$(tr -d ' ' <<<"$2")
  grep -Eqi -- "$pattern" <<<"$squeezed"
}

# ---------------------------------------------------------------- the tray icon

_icon_window_now() {
  local w root
  root=$(x_root)
  for w in $(x_windows_of "${1:-$PLAYER_PID}"); do
    local parent
    parent=$(x_parent_of "$w")
    if [[ -n $parent && $((parent)) != $((root)) ]]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# icon_wait SECONDS: wait until the player's icon sits in the tray; sets
# ICON_WINDOW.
icon_wait() {
  e2e_wait "$1" "the tray icon of player $PLAYER_NAME" _icon_window_now
  ICON_WINDOW=$(_icon_window_now)
}

# icon_embedded [PID]: true when the process has an icon in the tray.
icon_embedded() { _icon_window_now "$@" >/dev/null; }

_icon_centre() {
  local geometry gx gy gw gh
  geometry=$(x_geometry "$ICON_WINDOW") || e2e_fail "the tray icon has gone"
  read -r gx gy gw gh <<<"$geometry"
  echo "$((gx + gw / 2)) $((gy + gh / 2))"
}

# icon_click BUTTON: one click on the icon (1 left, 3 right).
icon_click() {
  local cx cy
  read -r cx cy <<<"$(_icon_centre)"
  # No --sync here: it waits for a motion that never comes when the pointer
  # is already in place.
  xdotool mousemove "$cx" "$cy" sleep 0.1 click "$1" || e2e_fail "xdotool click failed"
}

# icon_colour: grey, yellow, red or unknown, from a screenshot of the icon.
icon_colour() {
  local file
  file=$(shot_window "$ICON_WINDOW" icon)
  python3 "$E2E_LIB_DIR/icon_colour.py" "$file" | cut -d' ' -f1
}

_icon_is() { [[ $(icon_colour) == "$1" ]]; }

# icon_wait_colour SECONDS COLOUR
icon_wait_colour() {
  rig_wait_until "$1" "icon $2" _icon_is "$2" \
    || e2e_fail "the tray icon did not turn $2 (it shows $(icon_colour))"
}

# pointer_away: move the pointer off the icon and wait for its tooltip to go.
pointer_away() {
  xdotool mousemove 5 5 >/dev/null 2>&1
  rig_wait_until "$E2E_UI_DEADLINE_S" "the tooltip to hide" _x_has_no_window_of_type TOOLTIP \
    || e2e_fail "a tooltip or balloon stays up after the pointer left the icon"
}

# tooltip_read: hover the icon as a person would and print the OCR'd text of
# the tooltip that comes up (empty when none comes up). The screenshot's file
# name is left in $RIG_DIR/last-tooltip-shot.
tooltip_read() {
  local cx cy w file
  pointer_away
  read -r cx cy <<<"$(_icon_centre)"
  xdotool mousemove "$cx" "$cy" >/dev/null 2>&1
  sleep 0.1
  xdotool mousemove $((cx + 1)) "$cy" >/dev/null 2>&1
  sleep "$E2E_TOOLTIP_REST_S"
  rig_wait_until 3 "a tooltip" _x_has_window_of_type TOOLTIP || return 0
  sleep 0.2
  w=$(x_windows_of_type TOOLTIP | head -n1)
  file=$(shot_window "$w" tooltip) || return 0
  echo "$file" >"$RIG_DIR/last-tooltip-shot"
  ocr_text "$file"
}

# tooltip_wait SECONDS REGEX: hover again and again until the tooltip reads
# REGEX (see ocr_matches); prints the text read last.
tooltip_wait() {
  local limit_ns=$(($(date +%s%N) + $1 * 1000000000)) text
  while :; do
    text=$(tooltip_read)
    if ocr_matches "$text" "$2"; then
      echo "$text"
      return 0
    fi
    (($(date +%s%N) < limit_ns)) || e2e_fail "tooltip never read /$2/ (last read: '$text')"
  done
}

# ---------------------------------------------------------------- menu and boxes

# menu_open: right-click the icon and wait for the context menu; sets
# MENU_WINDOW and MENU_SHOT (a screenshot of it).
menu_open() {
  pointer_away
  icon_click 3
  MENU_WINDOW=$(x_wait_window_of_type "$E2E_UI_DEADLINE_S" POPUP_MENU)
  sleep 0.3
  MENU_SHOT=$(shot_window "$MENU_WINDOW" menu)
}

# menu_lines: the menu's entries as OCR reads them, "<top> <left> <width>
# <height> <text>" per line, in the menu's own pixels.
menu_lines() {
  python3 "$E2E_LIB_DIR/ocr_lines.py" "$MENU_SHOT"
}

# menu_choose REGEX: open the menu and click the entry whose text matches.
menu_choose() {
  menu_open
  local top left width height text mx my
  while read -r top left width height text; do
    if ocr_matches "$text" "^$1\$"; then
      read -r mx my _ _ <<<"$(x_geometry "$MENU_WINDOW")"
      xdotool mousemove $((mx + left + width / 2)) $((my + top + height / 2)) sleep 0.1 click 1 \
        || e2e_fail "clicking menu entry $1 failed"
      return 0
    fi
  done < <(menu_lines)
  e2e_fail "no menu entry reads /$1/ (menu read: $(menu_lines | cut -d' ' -f5- | tr '\n' '|'))"
}

# box_close W: dismiss a message box with Return, as a person would.
box_close() {
  xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
  xdotool key Return >/dev/null 2>&1 || e2e_fail "xdotool could not press Return"
}

# ---------------------------------------------------------------- station side

# ping_server_start: the loopback ping endpoint; sets PING_HOST (host:port)
# and PING_RECORD (one line per request: time method path).
ping_server_start() {
  local dir="$RIG_DIR/ping"
  mkdir -p "$dir"
  PING_RECORD="$dir/requests.txt"
  : >"$PING_RECORD"
  rig_spawn ping-server python3 "$E2E_LIB_DIR/ping_server.py" --port-file "$dir/port" \
    --record "$PING_RECORD" || e2e_fail "could not start the ping server"
  e2e_wait "$E2E_UI_DEADLINE_S" "the ping server's port" test -s "$dir/port"
  PING_HOST="127.0.0.1:$(cat "$dir/port")"
  e2e_wait "$E2E_UI_DEADLINE_S" "the ping server" \
    curl -sf -m 1 --noproxy '*' -o /dev/null "http://$PING_HOST/health"
  : >"$PING_RECORD"
}

# ping_count PATH: how many GET requests for exactly PATH arrived.
ping_count() {
  awk -v want="$1" '$2 == "GET" && $3 == want { n++ } END { print n + 0 }' "$PING_RECORD"
}

_ping_count_above() { (($(ping_count "$1") > $2)); }

# ping_wait SECONDS PATH BEFORE: wait until more than BEFORE such requests.
ping_wait() {
  e2e_wait "$1" "a ping GET $2" _ping_count_above "$2" "$3"
}

# relay_start NAME LISTEN_HOST ARGS...: station_relay.py on LISTEN_HOST:8000.
relay_start() {
  local name=$1 host=$2
  shift 2
  rig_spawn "$name" python3 "$E2E_LIB_DIR/station_relay.py" --listen "$host" --port 8000 \
    --ready-file "$RIG_DIR/$name.ready" --events "$RIG_DIR/$name-events.txt" "$@" \
    || e2e_fail "could not start relay $name"
  e2e_wait "$E2E_UI_DEADLINE_S" "relay $name" test -s "$RIG_DIR/$name.ready"
}

# relay_passed_on NAME: how many connections the relay has passed on.
relay_passed_on() {
  awk '$2 == "open" { n++ } END { print n + 0 }' "$RIG_DIR/$1-events.txt" 2>/dev/null
}

_relay_passed_on_above() { (($(relay_passed_on "$1") > $2)); }

# relay_wait_passed_on SECONDS NAME BEFORE: wait until the relay has passed
# on more than BEFORE connections.
relay_wait_passed_on() {
  e2e_wait "$1" "relay $2 to pass a connection on" _relay_passed_on_above "$2" "$3"
}

# ---------------------------------------------------------------- sound

# The recording analyses run at a lower priority, so that they never starve
# the player they listen to. A script may lift it where nothing plays that
# is judged (on a busy machine niced analyses wait their turn for long).
E2E_ANALYSIS_NICENESS=10

# e2e_analyze ARGS...: the rig's recording analysis.
e2e_analyze() {
  nice -n "$E2E_ANALYSIS_NICENESS" python3 "$RIG_SUPPORT_DIR/audio_analysis.py" "$@"
}

# sound_wait_onset SECONDS FILE MARK: wait until the recording holds sound
# after byte MARK; prints the seconds from MARK to the first audible sample.
_sound_after() { [[ $(e2e_analyze onset "$1" --start-byte "$2") != none ]]; }
sound_wait_onset() {
  e2e_wait "$1" "sound in the recording" _sound_after "$2" "$3"
  e2e_analyze onset "$2" --start-byte "$3"
}

# sound_expect_tone FILE SECONDS WHAT: record SECONDS more and require that
# span to be a whole 440 Hz tone (right pitch, no gap, no click).
sound_expect_tone() {
  local start
  start=$(rig_record_mark "$1")
  sleep "$2"
  sound_expect_tone_since "$1" "$start" "$3"
}

# sound_expect_tone_since FILE MARK WHAT: from byte MARK up to now the
# recording is a whole 440 Hz tone.
sound_expect_tone_since() {
  local report
  report=$(e2e_analyze tone "$1" --start-byte "$2" --end-byte "$(rig_record_mark "$1")")
  e2e_log "   tone ($3): $report"
  grep -q '"whole": true' <<<"$report" || e2e_fail "$3: the 440 Hz tone is not heard whole"
}

# sound_expect_silence FILE SECONDS WHAT: record SECONDS more, all silent.
sound_expect_silence() {
  local file=$1 seconds=$2 what=$3 start onset
  start=$(rig_record_mark "$file")
  sleep "$seconds"
  onset=$(e2e_analyze onset "$file" --start-byte "$start")
  [[ $onset == none ]] || e2e_fail "$what: sound $onset s into a span that must be silent"
}

# e2e_listening_desk [RECORDING]: what a listener's machine has: the sound
# server, the virtual desktop with its tray, the local station and the ping
# server; with RECORDING, a recorder of what is played into that file.
e2e_listening_desk() {
  rig_pulse_start || e2e_fail "no sound server"
  rig_x_start || e2e_fail "no virtual desktop"
  rig_station_start || e2e_fail "no station"
  ping_server_start
  if (($#)); then
    rig_record_start "$1" || e2e_fail "the recorder does not run"
  fi
}

# click_until_heard RECORDING STEADY_S WHEN: a left click on the stopped
# player opens the station within $STATION_OPEN_S, its sound reaches
# RECORDING, and STEADY_S of it are the whole tone (WHEN names the moment in
# failures).
click_until_heard() {
  local mark
  e2e_step "click: the station plays"
  mark=$(trace_mark)
  icon_click 1
  trace_wait "$STATION_OPEN_S" "on_PlaybackStarts" "$mark"
  sound_wait_onset "$STATION_OPEN_S" "$1" 0 >/dev/null
  sound_check_tone "$1" "$2" "$3"
}

# quit_player [DEADLINE_S]: Quit from the menu ends the player with status 0
# within DEADLINE_S (default $E2E_EXIT_DEADLINE_S), leaving a clean trace.
quit_player() {
  local started mark
  mark=$(trace_mark)
  menu_choose Quit
  started=$(date +%s%N)
  player_wait_exit "${1:-$E2E_EXIT_DEADLINE_S}"
  ((PLAYER_STATUS == 0)) || e2e_fail "Quit ended the player with status $PLAYER_STATUS"
  e2e_log "   Quit took $(e2e_seconds_since "$started") s"
  trace_wait 1 "quitApp" "$mark"
  player_expect_clean_trace
}

# expect_trace_rhythm LINE MARK LONGEST_MEDIAN_S WHAT: the trace lines
# starting with LINE after MARK come about every 500 ms: the median step
# between them is 0.40 s to LONGEST_MEDIAN_S. WHAT names them in messages.
expect_trace_rhythm() {
  local times
  times=$(trace_times "$1" "$2")
  # shellcheck disable=SC2086
  python3 "$E2E_LIB_DIR/trace_rhythm.py" "$4" 0.40 "$3" $times >&2 \
    || e2e_fail "the $4 do not come every 500 ms: $(tr '\n' ' ' <<<"$times")"
}

# start_player NAME HOST: start the player for the station at HOST, pinging
# $PING_HOST, and wait until its icon is in the tray.
start_player() {
  player_start "$1" LUMENHARBOR_STATION_HOST="$2" LUMENHARBOR_PING_HOST="$PING_HOST" \
    QT_MESSAGE_PATTERN="$E2E_TIMED_PATTERN" LC_ALL=C.UTF-8
  trace_wait "$E2E_START_DEADLINE_S" "clickOff"
  icon_wait "$E2E_UI_DEADLINE_S"
}

# ---------------------------------------------------------------- faults from outside

# ctest's SKIP_RETURN_CODE for tests that cannot run here.
E2E_SKIP_STATUS=77

# e2e_private_network SCRIPT ARGS...: run the test script again inside a
# network namespace made for it alone (its own loopback, its own nftables
# rules, its own port 8000), then remove the namespace and exit with the
# script's status. Works inside another namespace too. Without root there is
# no namespace to make: the test is skipped. Call it before e2e_begin.
e2e_private_network() {
  [[ -n ${E2E_PRIVATE_NETNS:-} ]] && return 0
  local script=$1 status
  if ((EUID != 0)); then
    e2e_log "SKIP: $(basename "$script") needs root: it makes a network namespace and nftables rules"
    exit "$E2E_SKIP_STATUS"
  fi
  command -v nft >/dev/null || { e2e_log "FAIL: nft is not installed (scripts/install-deps.sh)"; exit 1; }
  E2E_PRIVATE_NETNS="lumenharbor-$(basename "$script" .sh)-$$"
  ip netns add "$E2E_PRIVATE_NETNS" || { e2e_log "FAIL: cannot make network namespace $E2E_PRIVATE_NETNS"; exit 1; }
  trap 'ip netns delete "$E2E_PRIVATE_NETNS" 2>/dev/null' EXIT
  trap '[[ -n ${_e2e_netns_child:-} ]] && kill -TERM "$_e2e_netns_child" 2>/dev/null' TERM INT HUP
  ip -n "$E2E_PRIVATE_NETNS" link set lo up || exit 1
  export E2E_PRIVATE_NETNS
  ip netns exec "$E2E_PRIVATE_NETNS" bash "$@" &
  _e2e_netns_child=$!
  # A signal interrupts wait; the child, told to stop, is waited for again.
  until wait "$_e2e_netns_child"; status=$?; ! kill -0 "$_e2e_netns_child" 2>/dev/null; do :; done
  exit "$status"
}

# Requirements a scenario did not meet; the script goes on to measure the
# next scenario and fails at the end (e2e_finish).
E2E_UNMET=()

# e2e_unmet TEXT: note a requirement the player did not meet.
e2e_unmet() {
  e2e_log "FAIL: $*"
  E2E_UNMET+=("$*")
}

# e2e_require_at_most WHAT VALUE LIMIT: VALUE (seconds, kB, ...) must not
# exceed LIMIT; logs the figure either way.
e2e_require_at_most() {
  if python3 "$E2E_LIB_DIR/number_holds.py" "$2" "<=" "$3"; then
    e2e_log "   $1: $2 (at most $3)"
  else
    e2e_unmet "$1: $2, more than $3"
  fi
}

# e2e_finish: pass, or fail naming every unmet requirement.
e2e_finish() {
  if ((${#E2E_UNMET[@]} > 0)); then
    local unmet
    for unmet in "${E2E_UNMET[@]}"; do e2e_log "   unmet: $unmet"; done
    e2e_fail "${#E2E_UNMET[@]} requirement(s) not met"
  fi
  e2e_pass
}

# e2e_now_ns: the wall clock in nanoseconds.
e2e_now_ns() { date +%s%N; }

# e2e_sleep_until NS: sleep until the wall clock reaches NS (no-op if past).
e2e_sleep_until() {
  local left_ms=$((($1 - $(date +%s%N)) / 1000000))
  ((left_ms > 0)) && sleep "$((left_ms / 1000)).$(printf '%03d' $((left_ms % 1000)))"
  return 0
}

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

# A silence up to this long is a dropout, not the sound going away: it does
# not end the lasting sound (settled_s); tone checks catch dropouts.
E2E_DROPOUT_S=0.1

# sound_spans FILE MARK [END]: sound and silence from byte MARK (to END or
# now), judged against an absolute level: JSON with span_s, onset_s,
# settled_s, longest_gap_s, silent_end_s, sound_s (see sound_spans.py).
sound_spans() {
  nice -n "$E2E_ANALYSIS_NICENESS" python3 "$E2E_LIB_DIR/sound_spans.py" "$1" --start-byte "$2" \
    ${3:+--end-byte "$3"} --bridge "$E2E_DROPOUT_S"
}

# json_field JSON NAME: one field of a JSON object ("null" when null).
json_field() {
  python3 "$E2E_LIB_DIR/json_field.py" "$1" "$2"
}

# sound_watch FILE MARK SECONDS: let the recording run until SECONDS after
# byte MARK, then print sound_spans over that window.
sound_watch() {
  local end
  end=$(sound_byte_after "$2" "$3")
  e2e_wait "$(($3 + 10))" "the recording to reach ${3}s after its mark" \
    _record_reached "$1" "$end"
  sound_spans "$1" "$2" "$end"
}

_record_reached() { (($(rig_record_mark "$1") >= $2)); }

# sound_byte_after MARK SECONDS: the recording's byte SECONDS (a decimal)
# after byte MARK, on a frame boundary.
sound_byte_after() {
  python3 "$E2E_LIB_DIR/byte_after.py" "$1" "$2" "$RIG_SAMPLE_RATE"
}

# sound_check_tone FILE SECONDS WHAT: as sound_expect_tone, but a tone that
# is not whole is noted as unmet (e2e_unmet) and the test goes on to measure
# what follows.
sound_check_tone() {
  local start report
  start=$(rig_record_mark "$1")
  e2e_wait "$(($2 + 10))" "${2}s of recording" _record_reached "$1" "$(sound_byte_after "$start" "$2")"
  report=$(e2e_analyze tone "$1" --start-byte "$start" --end-byte "$(sound_byte_after "$start" "$2")")
  e2e_log "   tone ($3): $report"
  [[ $(json_field "$report" whole) == True ]] || e2e_unmet "$3: the 440 Hz tone is not heard whole"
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
