# What the player shows on the rig's virtual desktop: its windows, the
# tray icon and its colour, tooltips, the context menu and message boxes,
# read from screenshots (OCR) and worked with real xdotool clicks. Sourced
# by e2e.sh.

# Tooltips appear after the pointer rests on the icon for a while.
E2E_TOOLTIP_REST_S=1.2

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

# The window found by the look that ended the wait: a short-lived window
# (a balloon) may be gone by the next look.
_x_found_window_of_type() {
  _X_FOUND_WINDOW=$(x_windows_of_type "$1" | head -n1)
  [[ -n $_X_FOUND_WINDOW ]]
}

# x_wait_window_of_type SECONDS TYPE: wait for such a window, print its id.
x_wait_window_of_type() {
  e2e_wait "$1" "a $2 window of player $PLAYER_NAME" _x_found_window_of_type "$2"
  echo "$_X_FOUND_WINDOW"
}

# x_expect_no_window_of_type SECONDS TYPE WHAT: for SECONDS the player shows
# no window of that type; WHAT says in the failure what came up.
x_expect_no_window_of_type() {
  local limit_ns
  limit_ns=$(($(date +%s%N) + $(rig_seconds_as_ns "$1")))
  while (($(date +%s%N) < limit_ns)); do
    _x_has_window_of_type "$2" && e2e_fail "$3"
    sleep "$RIG_POLL_INTERVAL_S"
  done
  return 0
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

# x_work_area: "X Y WIDTH HEIGHT" of the screen's area for windows, as Qt
# takes it: the window manager's _NET_WORKAREA where one sets it, else the
# whole screen.
x_work_area() {
  local area
  area=$(xprop -root _NET_WORKAREA 2>/dev/null \
    | sed -n 's/^_NET_WORKAREA(CARDINAL) = \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\).*/\1 \2 \3 \4/p')
  if [[ -n $area ]]; then
    echo "$area"
  else
    x_geometry "$(x_root)"
  fi
}

# Pixels by which a centred window's middle may miss the work area's middle.
E2E_CENTRE_TOLERANCE_PX=4

_x_is_centred() {
  local wx wy ww wh ax ay aw ah dx dy
  read -r wx wy ww wh <<<"$(x_geometry "$1")"
  read -r ax ay aw ah <<<"$(x_work_area)"
  [[ -n $ww && -n $aw ]] || return 1
  dx=$((wx + ww / 2 - (ax + aw / 2)))
  dy=$((wy + wh / 2 - (ay + ah / 2)))
  ((dx < 0)) && dx=$((-dx))
  ((dy < 0)) && dy=$((-dy))
  ((dx <= E2E_CENTRE_TOLERANCE_PX && dy <= E2E_CENTRE_TOLERANCE_PX))
}

# x_wait_centred SECONDS W WHAT: wait until window W sits in the middle of the
# work area (within E2E_CENTRE_TOLERANCE_PX); WHAT names it in the failure.
x_wait_centred() {
  rig_wait_until "$1" "$3 in the middle of the screen" _x_is_centred "$2" \
    || e2e_fail "$3 is not in the middle of the screen: at $(x_geometry "$2") (x y w h), the work area $(x_work_area)"
  e2e_log "   $3 at $(x_geometry "$2") (x y w h), the work area $(x_work_area)"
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

# x_first_embedded WINDOW...: the first of the windows that sits inside
# another (a tray's icon), not on the root.
x_first_embedded() {
  local w root parent
  root=$(x_root)
  for w in "$@"; do
    parent=$(x_parent_of "$w")
    if [[ -n $parent && $((parent)) != $((root)) ]]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# shellcheck disable=SC2046
_icon_window_now() { x_first_embedded $(x_windows_of "${1:-$PLAYER_PID}"); }

# icon_wait SECONDS: wait until the player's icon sits in the tray; sets
# ICON_WINDOW.
icon_wait() {
  e2e_wait "$1" "the tray icon of player $PLAYER_NAME" _icon_window_now
  ICON_WINDOW=$(_icon_window_now)
}

# icon_embedded [PID]: true when the process has an icon in the tray.
icon_embedded() { _icon_window_now "$@" >/dev/null; }

# icon_centre: "X Y" of the middle of the player's icon in the XEmbed tray.
icon_centre() {
  local geometry gx gy gw gh
  geometry=$(x_geometry "$ICON_WINDOW") || e2e_fail "the tray icon has gone"
  read -r gx gy gw gh <<<"$geometry"
  echo "$((gx + gw / 2)) $((gy + gh / 2))"
}

# icon_click BUTTON: one click on the icon (1 left, 3 right).
icon_click() {
  local cx cy
  read -r cx cy <<<"$(icon_centre)"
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

_colour_is() { [[ $("$2") == "$1" ]]; }

# colour_wait SECONDS COLOUR WHAT READ_COLOUR: wait until the command
# READ_COLOUR prints COLOUR; WHAT names the icon it reads.
colour_wait() {
  local seconds=$1 colour=$2 what=$3 read_colour=$4
  rig_wait_until "$seconds" "$what $colour" _colour_is "$colour" "$read_colour" \
    || e2e_fail "$what did not turn $colour (it shows $("$read_colour"))"
}

# icon_wait_colour SECONDS COLOUR
icon_wait_colour() { colour_wait "$1" "$2" "the tray icon" icon_colour; }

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
  read -r cx cy <<<"$(icon_centre)"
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
  tooltip_wait_reading tooltip_read tooltip "$@"
}

# _tooltip_reads READER REGEX: read a tooltip once with READER, keep its
# text in _TOOLTIP_LAST_TEXT; true when it matches REGEX. The reader's
# complaints go to the test's log, not to the silenced output of the wait.
_tooltip_reads() {
  _TOOLTIP_LAST_TEXT=$("$1" 2>&"$_TOOLTIP_LOG_FD")
  ocr_matches "$_TOOLTIP_LAST_TEXT" "$2"
}

# tooltip_wait_reading READER WHAT SECONDS REGEX: read a tooltip with READER
# (a function printing its OCR'd text) again and again until it reads REGEX;
# prints the text read last. WHAT names the tooltip in the failure.
tooltip_wait_reading() {
  local reader=$1 what=$2 seconds=$3 pattern=$4 found=0
  _TOOLTIP_LAST_TEXT=
  exec {_TOOLTIP_LOG_FD}>&2
  rig_wait_until "$seconds" "$what to read /$pattern/" _tooltip_reads "$reader" "$pattern" || found=1
  exec {_TOOLTIP_LOG_FD}>&-
  ((found == 0)) || e2e_fail "$what never read /$pattern/ (last read: '$_TOOLTIP_LAST_TEXT')"
  echo "$_TOOLTIP_LAST_TEXT"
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

# balloon_close W: click the balloon W away, as a person would, and wait
# until it has gone.
balloon_close() {
  local bx by bw bh
  read -r bx by bw bh <<<"$(x_geometry "$1")"
  [[ -n $bw ]] || e2e_fail "the balloon $1 has gone before it was clicked"
  xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) sleep 0.1 click 1 || e2e_fail "xdotool click failed"
  e2e_wait "$E2E_UI_DEADLINE_S" "the balloon to close" _x_has_no_window_of_type TOOLTIP
}

# box_close W: dismiss a message box with Return, as a person would.
box_close() {
  xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
  xdotool key Return >/dev/null 2>&1 || e2e_fail "xdotool could not press Return"
}
