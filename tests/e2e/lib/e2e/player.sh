# The player under test: starting it for a station, its settings, its
# exit, and its trace (the messages on its standard error). Sourced by
# e2e.sh.

# The trace with a time stamp (seconds since the process started) before
# each message; trace_* helpers strip it again.
E2E_TIMED_PATTERN='%{time process}|%{message}'
E2E_SANITIZER_REPORT='ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error:|SUMMARY: (Address|Thread|UndefinedBehavior)Sanitizer'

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

# player_wait SECONDS WHAT CMD...: wait until CMD succeeds, as e2e_wait does,
# but give up at once when the current player is gone, naming its exit
# status (its last trace lines follow in the failure's report).
player_wait() {
  local seconds=$1 what=$2
  shift 2
  local limit_ns status
  limit_ns=$(($(date +%s%N) + $(rig_seconds_as_ns "$seconds")))
  until "$@" >/dev/null 2>&1; do
    if [[ -n ${PLAYER_PID:-} ]] && ! player_alive; then
      "$@" >/dev/null 2>&1 && return 0
      if [[ $BASHPID == "${E2E_MAIN_PID:-}" ]]; then
        wait "$PLAYER_PID" 2>/dev/null
        status="status $?"
      else
        status="status not known here"
      fi
      e2e_fail "player $PLAYER_NAME ended ($status) while the test waited for: $what"
    fi
    if (($(date +%s%N) >= limit_ns)); then
      e2e_fail "gave up after ${seconds}s waiting for: $what"
    fi
    sleep "$RIG_POLL_INTERVAL_S"
  done
}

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

# _session_bus_answers: true once the session bus in DBUS_SESSION_BUS_ADDRESS
# answers a call.
_session_bus_answers() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetId
}

# session_bus_start SECONDS SOCKET [VAR=VALUE...]: a dbus-daemon of the
# test's own on SOCKET (VAR=VALUE... in its environment, for the programs it
# starts on demand), stopped with the rig; exports DBUS_SESSION_BUS_ADDRESS
# for the player and waits up to SECONDS until the bus answers.
session_bus_start() {
  local seconds=$1 socket=$2
  shift 2
  rig_spawn session-bus env "$@" dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$socket" || e2e_fail "could not start the session bus"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$socket"
  e2e_wait "$seconds" "the session bus" _session_bus_answers
}

# ---------------------------------------------------------------- the trace

# The trace of every start, in order, before and after the line that tells
# the installation identifier.
E2E_START_LINES_BEFORE_UID=(
  "Cheking BASS version"
  "Very strange init bug"
  "Reading settings"
  "Connecting timers signals "
  "Connecting mgh signals"
  "Creating actions"
  "Creating tray icon"
  "Setting tray icon"
)
E2E_START_LINES_AFTER_UID=(
  "Connecting tray signals "
  "Stopping playback"
  "clickOff"
)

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

# trace_mark_of LINE [MARK]: the mark that ends with the first message equal
# to LINE after MARK (its line number); empty when there is none.
trace_mark_of() {
  trace_lines | awk -v want="$1" -v from="${2:-0}" 'NR > from && $0 == want { print NR; exit }'
}

_trace_has_after() { (( $(trace_count "$2" "$1") > 0 )); }

# trace_wait SECONDS LINE [MARK]: wait for a message equal to LINE.
trace_wait() {
  player_wait "$1" "trace line '$2'" _trace_has_after "${3:-0}" "$2"
}

_trace_matches_after() {
  trace_lines | tail -n +"$(( $1 + 1 ))" | grep -Eq -- "$2"
}

# trace_wait_match SECONDS REGEX [MARK]: wait for a message matching REGEX.
trace_wait_match() {
  player_wait "$1" "a trace line matching /$2/" _trace_matches_after "${3:-0}" "$2"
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
  player_wait "$1" "$3 trace lines '$2'" _trace_count_reaches "${4:-0}" "$2" "$3"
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

# start_player [--no-tray-icon] NAME HOST [VAR=VALUE...]: start the player
# for the station at HOST, pinging $PING_HOST, its trace timed, with
# VAR=VALUE... added to its environment; wait until it is ready (clickOff)
# and its icon sits in the XEmbed tray. With --no-tray-icon it waits for no
# icon (a StatusNotifier tray, or no tray host at all). Every end-to-end
# scenario starts its player here; player_start below it is the bare start
# (the player's own defaults, no station) that startup.sh checks.
start_player() {
  local wait_for_icon=1
  if [[ $1 == --no-tray-icon ]]; then
    wait_for_icon=0
    shift
  fi
  local name=$1 host=$2
  shift 2
  player_start "$name" LUMENHARBOR_STATION_HOST="$host" LUMENHARBOR_PING_HOST="$PING_HOST" \
    QT_MESSAGE_PATTERN="$E2E_TIMED_PATTERN" LC_ALL=C.UTF-8 "$@"
  trace_wait "$E2E_START_DEADLINE_S" "clickOff"
  ((wait_for_icon == 0)) || icon_wait "$E2E_UI_DEADLINE_S"
}
