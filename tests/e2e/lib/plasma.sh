# shellcheck shell=bash source-path=SCRIPTDIR
# A KDE Plasma 5 desktop for the end-to-end tests: kwin_x11, kded5 (its
# StatusNotifierWatcher) and plasmashell (the panel with its system tray, the
# notification server, the media controller) on the rig's bare virtual
# screen, with a session bus of the test's own. The player's item is read
# over D-Bus with the helpers of sni.sh, which this file sources; source it
# after e2e.sh.
#
#   plasma_desk_start               # screen, bus, kwin, kded5, plasmashell
#   start_player --no-tray-icon NAME HOST "${PLASMA_SESSION_VARS[@]}"
#   sni_item_wait SECONDS           # sets SNI_ITEM
#   plasma_icon_wait SECONDS        # the icon found in the panel's tray
#   plasma_icon_click 1             # a real click on it
#
# The desk's programs get a home and XDG folders under $RIG_DIR: nothing is
# read from or written to the real home. Programs the desk leaves behind in
# process groups of their own (started by the bus or by plasmashell) are
# found by that home in their environment and stopped with the rig.

# shellcheck source=sni.sh
source "$(dirname "${BASH_SOURCE[0]}")/sni.sh"

# What a Plasma session tells the programs started in it; Qt loads Plasma's
# platform theme (plasma-integration) for a program that sees it.
PLASMA_SESSION_VARS=(XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5)

_plasma_name_owned() { _sni_name_owned "$1"; }

# _plasma_owner_pid NAME: the process that owns the bus name.
_plasma_owner_pid() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$1" | sed -E 's/^\(uint32 ([0-9]+),\)$/\1/'
}

_plasma_window_manager_runs() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# plasma_desk_start: the bare virtual screen, a private session bus
# (exported in DBUS_SESSION_BUS_ADDRESS), kwin_x11, kded5 and plasmashell,
# and a recorder of every Notify call ($SNI_NOTIFY_LOG, dbus-monitor's text).
# Returns once the tray is a StatusNotifier host and plasmashell serves
# notifications, so that no other notification server installed here is
# started on demand by the player's first Notify.
plasma_desk_start() {
  local dir="$RIG_DIR/plasma" started program
  for program in kwin_x11 kded5 plasmashell; do
    command -v "$program" >/dev/null \
      || e2e_fail "$program is not installed (plasma-workspace, plasma-desktop, kwin-x11)"
  done
  PLASMA_DESK_HOME="$dir/home"
  mkdir -p "$dir/home" "$dir/config" "$dir/cache" "$dir/data" "$dir/runtime"
  chmod 0700 "$dir/runtime"
  rig_on_exit _plasma_desk_stop_leftovers
  rig_x_start_bare || e2e_fail "no virtual screen"
  started=$(date +%s%N)
  # Compositing off: nothing here looks at shadows or fades, and kwin would
  # draw them with Mesa's software renderer on the test's cores.
  PLASMA_DESK_ENV=(HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
    XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/runtime" NO_AT_BRIDGE=1 KWIN_COMPOSE=N
    "${PLASMA_SESSION_VARS[@]}")
  session_bus_start "$RIG_START_DEADLINE_S" "$dir/bus" "${PLASMA_DESK_ENV[@]}"
  rig_spawn kwin env "${PLASMA_DESK_ENV[@]}" kwin_x11 || e2e_fail "could not start kwin_x11"
  e2e_wait "$RIG_START_DEADLINE_S" "kwin to manage the screen" _plasma_window_manager_runs
  rig_spawn kded env "${PLASMA_DESK_ENV[@]}" kded5 || e2e_fail "could not start kded5"
  e2e_wait "$RIG_START_DEADLINE_S" "kded5's StatusNotifierWatcher" \
    _plasma_name_owned org.kde.StatusNotifierWatcher
  rig_spawn plasmashell env "${PLASMA_DESK_ENV[@]}" plasmashell || e2e_fail "could not start plasmashell"
  PLASMA_SHELL_PID=$RIG_LAST_PID
  e2e_wait "$RIG_START_DEADLINE_S" "plasmashell's system tray as StatusNotifier host" \
    _sni_python host-registered
  e2e_wait "$RIG_START_DEADLINE_S" "a notification server" _plasma_name_owned org.freedesktop.Notifications
  local server
  server=$(_plasma_owner_pid org.freedesktop.Notifications)
  [[ $server == "$PLASMA_SHELL_PID" ]] \
    || e2e_fail "notifications are served by process $server, not plasmashell ($PLASMA_SHELL_PID)"
  e2e_wait "$RIG_START_DEADLINE_S" "plasmashell's panel" plasma_panel_window
  e2e_log "   Plasma up in $(e2e_seconds_since "$started") s"
  sni_notify_monitor_start
}

# The processes whose environment names the desk's home; none of them is
# the test's own shell (its HOME is the real one).
_plasma_desk_pids() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qFx "HOME=$PLASMA_DESK_HOME" && echo "$pid"
  done
  return 0
}

_plasma_desk_gone() { [[ -z $(_plasma_desk_pids) ]]; }

_plasma_desk_stop_leftovers() {
  [[ -n ${PLASMA_DESK_HOME:-} ]] || return 0
  local pid name
  for name in plasmashell kded kwin session-bus; do rig_stop "$name"; done
  for pid in $(_plasma_desk_pids); do kill -TERM "$pid" 2>/dev/null; done
  rig_wait_until 5 "the desk's programs to end" _plasma_desk_gone && return 0
  for pid in $(_plasma_desk_pids); do kill -KILL "$pid" 2>/dev/null; done
}

# plasma_panel_window: plasmashell's panel window (a dock along the bottom).
plasma_panel_window() {
  local w
  for w in $(xdotool search --onlyvisible --class '^plasmashell$' 2>/dev/null); do
    [[ $(x_window_type "$w") == DOCK ]] && { echo "$w"; return 0; }
  done
  return 1
}

# plasma_panel_shot LABEL: a screenshot of the panel; prints the file name.
plasma_panel_shot() {
  local window px py pw ph file
  window=$(plasma_panel_window) || e2e_fail "plasmashell's panel is not on the screen"
  read -r px py pw ph <<<"$(x_geometry "$window")"
  file=$(_shot_name "$1")
  import -window root -crop "${pw}x${ph}+${px}+${py}" +repage "$file" 2>/dev/null \
    || e2e_fail "screenshot $1 failed"
  echo "$file"
}

# How far, a channel on average, the panel's drawing of the icon may be from
# the item's own picture (the panel scales it and smooths its edge).
PLASMA_ICON_MATCH_MAX=35

# plasma_icon_find: "X Y DIFFERENCE" of the player's icon in the panel's
# tray, on the screen: the icon of the panel closest to the item's picture
# now (see plasma_tray_icon.py); empty when the panel shows no icon.
plasma_icon_find() {
  local window px py shot x y difference
  window=$(plasma_panel_window) || return 0
  read -r px py _ _ <<<"$(x_geometry "$window")"
  shot=$(plasma_panel_shot panel)
  read -r x y difference <<<"$("$SNI_PYTHON" "$E2E_LIB_DIR/plasma_tray_icon.py" "$SNI_ITEM" "$shot")"
  [[ -n $difference ]] && echo "$((px + x)) $((py + y)) $difference"
  return 0
}

_plasma_icon_shown() {
  local difference
  read -r _ _ difference <<<"$(plasma_icon_find)"
  [[ -n $difference ]] && python3 "$E2E_LIB_DIR/number_holds.py" "$difference" "<=" "$PLASMA_ICON_MATCH_MAX"
}

# plasma_icon_wait SECONDS: wait until the panel's tray shows the item's
# picture as it is now (after a click: the new colour); sets PLASMA_ICON_X,
# PLASMA_ICON_Y (on the screen) and PLASMA_ICON_DIFFERENCE.
plasma_icon_wait() {
  rig_wait_until "$1" "the item's picture in the panel" _plasma_icon_shown \
    || e2e_fail "the panel's tray does not show the item's picture ($(sni_get IconPixmap)); closest: $(plasma_icon_find)"
  # shellcheck disable=SC2034 # the difference is for the test's log
  read -r PLASMA_ICON_X PLASMA_ICON_Y PLASMA_ICON_DIFFERENCE <<<"$(plasma_icon_find)"
}

# plasma_icon_click BUTTON: a real click (xdotool) on the player's icon in
# the panel's tray, found there as plasma_icon_wait finds it.
plasma_icon_click() {
  plasma_icon_wait "$E2E_UI_DEADLINE_S"
  xdotool mousemove "$PLASMA_ICON_X" "$PLASMA_ICON_Y" sleep 0.1 click "$1" \
    || e2e_fail "xdotool click on the panel failed"
  xdotool mousemove 500 300 >/dev/null 2>&1
}
