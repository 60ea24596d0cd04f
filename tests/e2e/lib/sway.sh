# shellcheck shell=bash
# A sway session for the end-to-end tests: sway headless (one 1024x768
# output, no Xwayland), waybar with only its tray (a StatusNotifierItem host
# with its own watcher) along the top, mako for notifications, on a session
# bus of the test's own; the player joins it as a native Wayland client.
# Source it after e2e.sh and sni.sh (whose D-Bus readers of the item it uses).
#
#   sway_desk_start                 # bus, sway, pointer, mako, Notify recorder
#   sway_bar_start / sway_bar_stop  # waybar and its tray
#   start_player --no-tray-icon NAME HOST "${SWAY_PLAYER_ENV[@]}"
#   sway_icon_click button1         # a real click on the first icon of the tray
#   sway_menu_open; sway_menu_choose About
#   sway_views                      # the windows sway shows
#   sway_expect_trace_only          # nothing on the player's stderr but its trace
#
# sway refuses to run as root, and the rig runs as root: the session (sway,
# waybar, mako) runs as $SWAY_USER with a home and runtime folder of its own
# (0700) under $RIG_DIR, and the player and the test's tools stay root. Root
# reaches the session's Wayland socket by its absolute path (WAYLAND_DISPLAY
# may be one since libwayland 1.15), and the player keeps the rig's own
# XDG_RUNTIME_DIR (Qt wants one its user owns). The session bus runs as root
# (so that dbus-monitor may become a monitor and the rig stops it) with a
# configuration that lets every user connect: a session bus otherwise takes
# only its own user. It has no service folders, so it starts nothing as root.

SWAY_LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SWAY_USER=nobody
SWAY_GROUP=nogroup
SWAY_OUTPUT=HEADLESS-1
SWAY_SCREEN_W=1024
SWAY_SCREEN_H=768
# waybar: one strip along the top, its tray the only module, on a plain
# grey that no icon of the player's is.
SWAY_BAR_HEIGHT_PX=30
SWAY_BAR_BACKGROUND=282828
# How far around the pointer a menu the bar pops up is looked for.
SWAY_MENU_AREA="320x240"
# The Qt message pattern of the player here: its trace ("TIME|MESSAGE",
# debug messages of the default category) as everywhere, and any other
# message tagged with its category and level after the bar, so that one is
# told apart from the trace.
SWAY_TRACE_PATTERN='%{time process}|%{if-category}<%{category}> %{endif}%{if-info}<info> %{endif}%{if-warning}<warning> %{endif}%{if-critical}<critical> %{endif}%{if-fatal}<fatal> %{endif}%{message}'

# _sway_as_user_prefix: sets SWAY_AS_USER, the command that runs what
# follows it as the session's user, in the session's environment only.
_sway_as_user_prefix() {
  SWAY_AS_USER=(setpriv --reuid="$SWAY_USER" --regid="$SWAY_GROUP" --clear-groups
    env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$SWAY_DIR/home" XDG_RUNTIME_DIR="$SWAY_DIR/runtime"
    XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland NO_AT_BRIDGE=1
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")
}

_sway_write_configs() {
  cat >"$SWAY_DIR/bus.conf" <<'XML'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
XML
  cat >"$SWAY_DIR/sway.config" <<EOF
xwayland disable
output $SWAY_OUTPUT resolution ${SWAY_SCREEN_W}x$SWAY_SCREEN_H
EOF
  cat >"$SWAY_DIR/waybar.json" <<EOF
{ "layer": "top", "position": "top", "height": $SWAY_BAR_HEIGHT_PX,
  "modules-left": ["tray"], "tray": { "icon-size": 24, "spacing": 4 } }
EOF
  cat >"$SWAY_DIR/waybar.css" <<EOF
* { font-family: sans-serif; font-size: 13px; min-height: 0; }
window#waybar { background: #$SWAY_BAR_BACKGROUND; }
EOF
  chmod 0644 "$SWAY_DIR"/*.conf "$SWAY_DIR"/*.config "$SWAY_DIR"/waybar.*
}

_sway_sockets_there() {
  local ipc
  ipc=$(compgen -G "$SWAY_DIR/runtime/sway-ipc.*.sock" | head -n1)
  [[ -n $ipc && -S $SWAY_DIR/runtime/wayland-1 ]] || return 1
  SWAYSOCK=$ipc
}

_sway_answers() { swaymsg -t get_outputs | grep -q "\"$SWAY_OUTPUT\""; }

_sway_seat_has_pointer() {
  swaymsg -t get_seats -r | python3 -c '
import json, sys
sys.exit(0 if json.load(sys.stdin)[0]["capabilities"] & 1 else 1)'
}

# sway_desk_start: the session bus (exported in DBUS_SESSION_BUS_ADDRESS),
# sway as $SWAY_USER (SWAYSOCK and WAYLAND_DISPLAY exported, the socket's
# absolute path), a pointer on its seat, mako, and a recorder of every
# Notify call ($SNI_NOTIFY_LOG, as sni_notifications reads it). Sets
# SWAY_PLAYER_ENV: what the player is given to join the session.
sway_desk_start() {
  SWAY_DIR="$RIG_DIR/sway"
  mkdir -p "$SWAY_DIR/home" "$SWAY_DIR/runtime"
  chmod 0755 "$SWAY_DIR"
  chown "$SWAY_USER:$SWAY_GROUP" "$SWAY_DIR/home" "$SWAY_DIR/runtime"
  chmod 0700 "$SWAY_DIR/home" "$SWAY_DIR/runtime"
  _sway_write_configs
  unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
  rig_spawn session-bus dbus-daemon --config-file="$SWAY_DIR/bus.conf" --nofork --nopidfile \
    --address="unix:path=$SWAY_DIR/bus" || e2e_fail "could not start the session bus"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$SWAY_DIR/bus"
  e2e_wait "$RIG_START_DEADLINE_S" "the session bus" _session_bus_answers
  _sway_as_user_prefix

  rig_spawn sway "${SWAY_AS_USER[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$SWAY_DIR/sway.config" || e2e_fail "could not start sway"
  e2e_wait "$RIG_START_DEADLINE_S" "sway's Wayland and IPC sockets" _sway_sockets_there
  export SWAYSOCK WAYLAND_DISPLAY="$SWAY_DIR/runtime/wayland-1"
  e2e_wait "$RIG_START_DEADLINE_S" "sway to answer on its IPC socket" _sway_answers

  # Without input devices the seat has no pointer, its clients bind none and
  # the seat's cursor clicks reach nobody: a virtual pointer is plugged in.
  rig_spawn_to "$SWAY_DIR/pointer.out" pointer python3 "$SWAY_LIB_DIR/wayland_pointer.py" \
    || e2e_fail "could not start the virtual pointer"
  e2e_wait "$RIG_START_DEADLINE_S" "the virtual pointer" grep -qx ready "$SWAY_DIR/pointer.out"
  e2e_wait "$RIG_START_DEADLINE_S" "a pointer on sway's seat" _sway_seat_has_pointer

  rig_spawn notifyd "${SWAY_AS_USER[@]}" WAYLAND_DISPLAY=wayland-1 mako || e2e_fail "could not start mako"
  e2e_wait "$RIG_START_DEADLINE_S" "the notification daemon" _sni_name_owned org.freedesktop.Notifications
  sni_notify_monitor_start

  # A sanitizer build's leak checker lists the suppressions it used at the
  # exit: not the player's output, and not a fault (a leak is still reported).
  # shellcheck disable=SC2034  # for the test script's start_player
  SWAY_PLAYER_ENV=(QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_CURRENT_DESKTOP=sway
    XDG_SESSION_TYPE=wayland QT_MESSAGE_PATTERN="$SWAY_TRACE_PATTERN"
    LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0")
}

_sway_watcher_gone() { ! _sni_name_owned org.kde.StatusNotifierWatcher; }

# sway_bar_start: waybar with its tray; returns once its host is registered.
sway_bar_start() {
  rig_spawn bar "${SWAY_AS_USER[@]}" WAYLAND_DISPLAY=wayland-1 \
    waybar -c "$SWAY_DIR/waybar.json" -s "$SWAY_DIR/waybar.css" || e2e_fail "could not start waybar"
  e2e_wait "$RIG_START_DEADLINE_S" "waybar's tray as StatusNotifier host" _sni_python host-registered
}

# sway_bar_stop: waybar goes, and its watcher with it.
sway_bar_stop() {
  rig_stop bar
  e2e_wait "$RIG_STOP_DEADLINE_S" "the watcher to leave the bus" _sway_watcher_gone
}

# sway_shot LABEL [X,Y WxH]: a screenshot (grim) of the screen or a part of
# it; prints the file name.
sway_shot() {
  local file
  file=$(_shot_name "$1")
  if (($# > 1)); then
    grim -g "$2" "$file" || e2e_fail "screenshot $1 failed"
  else
    grim "$file" || e2e_fail "screenshot $1 failed"
  fi
  echo "$file"
}

# sway_bar_icons: "LEFT TOP WIDTH HEIGHT" of each icon the bar draws now.
sway_bar_icons() {
  python3 "$SWAY_LIB_DIR/drawn_shapes.py" \
    "$(sway_shot bar "0,0 ${SWAY_SCREEN_W}x$SWAY_BAR_HEIGHT_PX")" "$SWAY_BAR_BACKGROUND"
}

_sway_bar_has_icon() { [[ -n $(sway_bar_icons) ]]; }

# sway_wait_bar_icon SECONDS: wait until the bar draws an icon; sets
# SWAY_ICON ("LEFT TOP WIDTH HEIGHT" of the first one).
sway_wait_bar_icon() {
  sway_pointer_park
  e2e_wait "$1" "an icon in waybar's tray" _sway_bar_has_icon
  SWAY_ICON=$(sway_bar_icons | head -n1)
}

# sway_icon_colour: the colour of the first icon the bar draws now (see
# icon_colour.py).
sway_icon_colour() {
  local left top width height
  sway_pointer_park
  read -r left top width height <<<"$SWAY_ICON"
  python3 "$E2E_LIB_DIR/icon_colour.py" "$(sway_shot bar-icon "$left,$top ${width}x$height")" | cut -d' ' -f1
}

# sway_wait_icon_colour SECONDS COLOUR: wait until the bar draws it so.
sway_wait_icon_colour() { colour_wait "$1" "$2" "waybar's icon" sway_icon_colour; }

# sway_click X Y BUTTON: a real click through sway's own pointer (button1 is
# the left one, button3 the right one).
sway_click() {
  swaymsg -q seat seat0 cursor set "$1" "$2" || e2e_fail "sway could not move its cursor"
  swaymsg -q seat seat0 cursor press "$3" || e2e_fail "sway could not press $3"
  swaymsg -q seat seat0 cursor release "$3" || e2e_fail "sway could not release $3"
}

# sway_icon_click BUTTON: a real click on the middle of the first icon.
sway_icon_click() {
  local left top width height
  read -r left top width height <<<"$SWAY_ICON"
  sway_click $((left + width / 2)) $((top + height / 2)) "$1"
}

# sway_menu_lines: the text lines the screen shows around the pointer's
# place at the icon, "<top> <left> <width> <height> <text>" in the screen's
# pixels (OCR).
sway_menu_lines() {
  local left top width height mx my shot
  read -r left top width height <<<"$SWAY_ICON"
  mx=$((left + width / 2))
  my=$((top + height / 2))
  shot=$(sway_shot menu "$mx,$my $SWAY_MENU_AREA")
  python3 "$E2E_LIB_DIR/ocr_lines.py" "$shot" | awk -v x="$mx" -v y="$my" '{ $1 += y; $2 += x; print }'
}

_sway_menu_shows() { sway_menu_lines | cut -d' ' -f5- | grep -qi '^quit$'; }

# sway_menu_open: a right click on the icon; waits until the bar's menu
# shows (its last entry, Quit, is read on the screen). Sets SWAY_MENU: its
# lines as sway_menu_lines gives them.
sway_menu_open() {
  sway_icon_click button3
  e2e_wait "$E2E_UI_DEADLINE_S" "waybar's menu of the item on the screen" _sway_menu_shows
  SWAY_MENU=$(sway_menu_lines)
}

# sway_menu_choose REGEX: click the entry of the open menu whose text
# matches.
sway_menu_choose() {
  local top left width height text
  while read -r top left width height text; do
    if ocr_matches "$text" "^$1\$"; then
      sway_click $((left + width / 2)) $((top + height / 2)) button1
      return 0
    fi
  done <<<"$SWAY_MENU"
  e2e_fail "no menu entry reads /$1/ (menu read: $(cut -d' ' -f5- <<<"$SWAY_MENU" | tr '\n' '|'))"
}

# sway_views: the windows sway shows, "PID<TAB>APP_ID<TAB>SHELL<TAB>X Y W H<TAB>TITLE".
sway_views() {
  swaymsg -t get_tree -r | python3 "$SWAY_LIB_DIR/sway_views.py"
}

# sway_player_views: those of the current player.
sway_player_views() {
  sway_views | awk -F'\t' -v pid="$PLAYER_PID" '$1 == pid'
}

_sway_player_has_view() { [[ -n $(sway_player_views) ]]; }
_sway_player_has_no_view() { ! _sway_player_has_view; }

# sway_wait_player_view SECONDS: wait for a window of the player; sets
# SWAY_VIEW (its line of sway_views).
sway_wait_player_view() {
  e2e_wait "$1" "a window of the player in sway's tree" _sway_player_has_view
  SWAY_VIEW=$(sway_player_views | head -n1)
}

# sway_wait_no_player_view SECONDS: wait until the player shows no window.
sway_wait_no_player_view() {
  e2e_wait "$1" "the player's windows to close" _sway_player_has_no_view
}

# sway_view_lines: the text lines of the window SWAY_VIEW, as
# sway_menu_lines gives them (screen pixels).
sway_view_lines() {
  local x y w h
  IFS=' ' read -r x y w h <<<"$(cut -f4 <<<"$SWAY_VIEW")"
  python3 "$E2E_LIB_DIR/ocr_lines.py" "$(sway_shot view "$x,$y ${w}x$h")" \
    | awk -v x="$x" -v y="$y" '{ $1 += y; $2 += x; print }'
}

# sway_view_press_button: click the last (rightmost) button of the window
# SWAY_VIEW, the shape drawn in the strip below its last line of text. OCR
# does not read a label beside an icon (Qt's OK has one), so the button is
# found by its frame.
sway_view_press_button() {
  local x y w h text_bottom strip_top button left top width height
  IFS=' ' read -r x y w h <<<"$(cut -f4 <<<"$SWAY_VIEW")"
  text_bottom=$(sway_view_lines | awk '{ b = $1 + $4; if (b > max) max = b } END { print max + 0 }')
  ((text_bottom > y)) || e2e_fail "the window shows no text above its buttons"
  strip_top=$((text_bottom + 4))
  sway_pointer_park
  button=$(python3 "$SWAY_LIB_DIR/drawn_shapes.py" \
    "$(sway_shot buttons "$x,$strip_top ${w}x$((y + h - strip_top))")" - | tail -n1)
  [[ -n $button ]] || e2e_fail "the window shows no button below its text"
  read -r left top width height <<<"$button"
  sway_click $((x + left + width / 2)) $((strip_top + top + height / 2)) button1
}

# sway_pointer_park: the pointer to the screen's bottom-left corner, off
# everything screenshots are read for (the headless screen draws it).
sway_pointer_park() {
  swaymsg -q seat seat0 cursor set 0 $((SWAY_SCREEN_H - 1)) || e2e_fail "sway could not move its cursor"
}

# sway_foreign_lines: the lines on the player's stderr that are not
# its trace: messages of Qt and of the libraries, tagged by the pattern,
# and anything written past Qt's message handler.
sway_foreign_lines() {
  grep -Ev '^ *[0-9]+\.[0-9]{3}\|[^<]' "$PLAYER_TRACE"
}

# sway_expect_trace_only: the current player wrote nothing but its trace.
sway_expect_trace_only() {
  local foreign
  foreign=$(sway_foreign_lines)
  [[ -z $foreign ]] || e2e_fail "the player's stderr holds more than its trace: $(head -n5 <<<"$foreign" | tr '\n' '|')"
}
