# shellcheck shell=bash disable=SC2034  # it sets variables the e2e library reads
# The Windows program under Wine on the rig's desktop, beside the end-to-end
# library (source tests/e2e/lib/e2e.sh first): a Wine prefix of the test's
# own, the trace read from the system debugger output, the player started
# through wine, and what Wine shows of it on the X desktop.
#
#   wine_prefix_start                     # $RIG_DIR/wine, set up before anything is timed
#   wine_trace_reader_start READER.exe    # the trace lands in $WINE_TRACE
#   wine_player_start NAME [VAR=VALUE...] # the player for the local station, trace timed
#   wine_icon_wait SECONDS; wine_balloon_wait SECONDS; wine_stored_setting NAME
#   ... icon_click, icon_colour, menu_choose, quit_player, tooltip_wait,
#   box_close and the trace_* helpers of the e2e library as on Linux
#
# Sourced after the e2e library, this file replaces the screen helpers whose
# windows Wine makes differently (menu_open, pointer_away, tooltip_read):
# only the Wine tests' shells see those versions.
#
# What differs from the Linux desktop:
# - Wine drops the Unix environment's QT_* variables (a Linux Qt setting
#   must not reach a Windows Qt program) and passes WINEQT_* on as QT_*: the
#   timed trace pattern goes in as WINEQT_MESSAGE_PATTERN.
# - Qt writes the trace to the system debugger output, not to standard
#   error; debug_output_reader.exe, started first in the same prefix, prints
#   it. One reader sees every program of the prefix.
# - The tray icon, its tooltip and its balloon are windows of Wine's
#   explorer.exe (the notification area's owner), not of the player: they
#   are found by their X window class. The tray menu and the message boxes
#   are windows of the player's own process.

# A fresh prefix's first start (wineboot) takes several seconds, longer on a
# busy machine.
WINE_PREFIX_DEADLINE_S=${WINE_PREFIX_DEADLINE_S:-120}
WINE_SHELL_CLASS=explorer.exe

# wine_prefix_start: a Wine prefix in $RIG_DIR/wine, Wine's own trace off,
# set up and its desktop process (explorer.exe) running; the prefix's
# wineserver, and every program left in it, is ended with the rig.
wine_prefix_start() {
  export WINEPREFIX="$RIG_DIR/wine" WINEDEBUG=-all
  rig_on_exit _wine_prefix_stop
  timeout -s KILL "$WINE_PREFIX_DEADLINE_S" wine wineboot --init >"$RIG_DIR/logs/wineboot.log" 2>&1 \
    || e2e_fail "wineboot did not set up the prefix within ${WINE_PREFIX_DEADLINE_S}s"
}

_wine_prefix_stop() {
  timeout -s KILL "$RIG_STOP_DEADLINE_S" wineserver -k 2>/dev/null
  timeout -s KILL "$RIG_STOP_DEADLINE_S" wineserver -w 2>/dev/null
  return 0
}

# wine_drive_c: the prefix's C: drive as a Unix folder.
wine_drive_c() { echo "$WINEPREFIX/drive_c"; }

# wine_trace_reader_start READER: debug_output_reader.exe listening in the
# prefix; WINE_TRACE is what it prints (the trace of every program started
# after it), also shown with a failure's report.
wine_trace_reader_start() {
  local ready=debug-output.ready
  WINE_TRACE="$RIG_DIR/logs/debug-output.log"
  rm -f "$(wine_drive_c)/$ready"
  rig_spawn debug-output wine "$1" "C:\\$ready" || e2e_fail "could not start the debug output reader"
  e2e_wait "$E2E_START_DEADLINE_S" "the debug output reader to listen" test -e "$(wine_drive_c)/$ready"
  E2E_PLAYERS_SEEN+=(debug-output)
}

# wine_player_start NAME [VAR=VALUE...]: start $E2E_PLAYER (the .exe in the
# folder it runs from) through wine for the local station, pinging
# $PING_HOST, its trace timed, with VAR=VALUE... added to its environment;
# sets PLAYER_NAME, PLAYER_PID (the wine process, which becomes the
# program's) and PLAYER_TRACE ($WINE_TRACE). Returns at once.
wine_player_start() {
  local name=$1
  shift
  rig_spawn "$name" env LUMENHARBOR_STATION_HOST=127.0.0.1 LUMENHARBOR_PING_HOST="$PING_HOST" \
    WINEQT_MESSAGE_PATTERN="$E2E_TIMED_PATTERN" "$@" wine "$E2E_PLAYER" \
    || e2e_fail "could not start player $name"
  PLAYER_NAME=$name PLAYER_PID=$RIG_LAST_PID PLAYER_TRACE=$WINE_TRACE
  E2E_PLAYERS_SEEN+=("$name")
}

# ---------------------------------------------------------------- the shell's windows

# wine_shell_windows: the visible windows of Wine's explorer.exe.
wine_shell_windows() {
  xdotool search --onlyvisible --classname "$WINE_SHELL_CLASS" 2>/dev/null || true
}

# _wine_icon_window_now: the shell's window embedded in the XEmbed tray (the
# one visible explorer.exe window whose parent is not the root).
# shellcheck disable=SC2046
_wine_icon_window_now() { x_first_embedded $(wine_shell_windows); }

# wine_icon_wait SECONDS: wait until the player's icon is docked in the
# tray; sets ICON_WINDOW (icon_click, icon_colour and icon_centre of the
# e2e library then work on it).
wine_icon_wait() {
  player_wait "$1" "the tray icon docked" _wine_icon_window_now
  ICON_WINDOW=$(_wine_icon_window_now)
}

# wine_icon_docked: true while an icon sits in the tray.
wine_icon_docked() { _wine_icon_window_now >/dev/null; }

# wine_shell_popups: the shell's visible top-level windows: balloons and
# tooltips, both of the dialog type under Wine.
wine_shell_popups() {
  local w root
  root=$(x_root)
  for w in $(wine_shell_windows); do
    [[ $(($(x_parent_of "$w"))) == $((root)) && $(x_window_type "$w") == DIALOG ]] && echo "$w"
  done
  return 0
}

# The balloon seen last (wine_balloon_wait): tooltips are the other popups.
WINE_BALLOON_WINDOW=

_wine_found_popup() {
  _WINE_FOUND_POPUP=$(wine_shell_popups | grep -vxF "${WINE_BALLOON_WINDOW:-none}" | head -n1)
  [[ -n $_WINE_FOUND_POPUP ]]
}
_wine_no_tooltip() { ! _wine_found_popup; }

# wine_balloon_wait SECONDS: wait for the icon's balloon (the pointer kept
# away from the icon, so no tooltip comes up instead); sets and prints
# WINE_BALLOON_WINDOW.
wine_balloon_wait() {
  WINE_BALLOON_WINDOW=
  player_wait "$1" "the tray icon's balloon" _wine_found_popup
  WINE_BALLOON_WINDOW=$_WINE_FOUND_POPUP
  echo "$WINE_BALLOON_WINDOW"
}

# pointer_away: the pointer off the icon, and no tooltip left up (the
# balloon may stay: Wine shows it for the time the program asked).
pointer_away() {
  xdotool mousemove 5 5 >/dev/null 2>&1
  player_wait "$E2E_UI_DEADLINE_S" "the tooltip to hide" _wine_no_tooltip
}

# tooltip_read: hover the icon and print the OCR'd text of the tooltip the
# shell shows (empty when none comes up); as the e2e library's, for
# tooltip_wait. Wine's tooltip keeps the text it had when it came up, so
# each read hovers anew.
tooltip_read() {
  local cx cy file
  player_alive || e2e_fail "player $PLAYER_NAME ended while its tooltip was read"
  pointer_away
  read -r cx cy <<<"$(icon_centre)"
  xdotool mousemove "$cx" "$cy" sleep 0.1 mousemove $((cx + 1)) "$cy" >/dev/null 2>&1
  rig_wait_until 3 "a tooltip" _wine_found_popup || return 0
  sleep 0.2
  file=$(shot_window "$_WINE_FOUND_POPUP" tooltip) || return 0
  echo "$file" >"$RIG_DIR/last-tooltip-shot"
  ocr_text "$file"
}

# menu_open: right-click the icon and wait for the tray menu, which under
# Wine is an ordinary (NORMAL) window of the player; sets MENU_WINDOW and
# MENU_SHOT as the e2e library's, so menu_choose and quit_player work.
menu_open() {
  pointer_away
  icon_click 3
  MENU_WINDOW=$(x_wait_window_of_type "$E2E_UI_DEADLINE_S" NORMAL)
  # The icon's tooltip may come up over the menu: the pointer leaves the
  # icon (the menu stays open) and the tooltip goes before the screenshot.
  pointer_away
  sleep 0.3
  MENU_SHOT=$(shot_window "$MENU_WINDOW" menu)
}

# ---------------------------------------------------------------- settings

# The player's settings on Windows: QSettings' native format, the registry.
WINE_SETTINGS_KEY='HKEY_CURRENT_USER\Software\Quillmark\Lumenharbor'

# wine_stored_setting NAME: the value NAME under the player's key, as
# `reg query` reads it ("" when there is none).
wine_stored_setting() {
  timeout -s KILL "$E2E_UI_DEADLINE_S" wine reg query "$WINE_SETTINGS_KEY" /v "$1" 2>/dev/null \
    | tr -d '\r' | awk -v name="$1" '$1 == name && $2 ~ /^REG_/ { print $3 }'
}
