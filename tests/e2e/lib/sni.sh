# A StatusNotifier desktop for the end-to-end tests, and helpers that read
# the player's item the way such a tray host does: XFCE's panel with its
# status tray (a StatusNotifierItem host) and xfce4-notifyd, on a session bus
# of the test's own, on the rig's bare virtual screen. Source it after e2e.sh.
#
#   sni_desk_start                  # screen, bus, panel, notification daemon
#   start_player --no-tray-icon ... # the player, with DBUS_SESSION_BUS_ADDRESS
#   sni_item_wait SECONDS           # sets SNI_ITEM ("BUS_NAME/PATH")
#   sni_watch_start                 # every tooltip, icon and status change
#   sni_wait_tooltip SECONDS TEXT [MARK]
#   sni_icon_click 1                # a real click on the icon in the panel
#
# The desk's programs get a home and XDG folders under $RIG_DIR: nothing is
# read from or written to the real home.

SNI_LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SNI_NOTIFYD=/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd
# The panel: one strip of 32 px along the top, its status tray the only
# plugin; the first icon's centre sits this far from the top-left corner.
SNI_PANEL_SIZE_PX=32
SNI_FIRST_SLOT_CENTRE_PX=13
# The D-Bus reader needs python3-gi, a package of the system's own python.
SNI_PYTHON=/usr/bin/python3

_sni_python() { "$SNI_PYTHON" "$SNI_LIB_DIR/sni_item.py" "$@"; }

_sni_write_panel_config() {
  local dir="$1/xfce4/xfconf/xfce-perchannel-xml"
  mkdir -p "$dir"
  cat >"$dir/xfce4-panel.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="$SNI_PANEL_SIZE_PX"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
}

_sni_name_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

# sni_desk_start: the bare virtual screen, a private session bus (exported
# in DBUS_SESSION_BUS_ADDRESS), xfce4-panel with its status tray registered
# as StatusNotifier host, xfce4-notifyd, and a recorder of every Notify call
# ($SNI_NOTIFY_LOG, dbus-monitor's text).
sni_desk_start() {
  local dir="$RIG_DIR/sni"
  mkdir -p "$dir/home" "$dir/config" "$dir/cache" "$dir/data" "$dir/runtime"
  chmod 0700 "$dir/runtime"
  _sni_write_panel_config "$dir/config"
  rig_x_start_bare || e2e_fail "no virtual screen"
  # Programs the bus starts on demand (xfconfd) inherit the bus's environment.
  # No accessibility bus: nothing here reads it, and it costs two processes.
  SNI_DESK_ENV=(HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
    XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/runtime" NO_AT_BRIDGE=1)
  session_bus_start "$RIG_START_DEADLINE_S" "$dir/bus" "${SNI_DESK_ENV[@]}"
  rig_spawn panel env "${SNI_DESK_ENV[@]}" xfce4-panel --disable-wm-check \
    || e2e_fail "could not start xfce4-panel"
  e2e_wait "$RIG_START_DEADLINE_S" "a StatusNotifier host on the bus" _sni_python host-registered
  rig_spawn notifyd env "${SNI_DESK_ENV[@]}" "$SNI_NOTIFYD" || e2e_fail "could not start xfce4-notifyd"
  e2e_wait "$RIG_START_DEADLINE_S" "the notification daemon" _sni_name_owned org.freedesktop.Notifications
  sni_notify_monitor_start
}

# sni_notify_monitor_start: record every Notify call a program makes
# ($SNI_NOTIFY_LOG, dbus-monitor's text). Only calls to the well-known name
# count: a desktop's notification service may hand each one on to its shell
# by the shell's unique name (GNOME's does).
sni_notify_monitor_start() {
  SNI_NOTIFY_LOG="$RIG_DIR/notify-calls.txt"
  rig_spawn_to "$SNI_NOTIFY_LOG" notify-monitor dbus-monitor --session \
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify',destination='org.freedesktop.Notifications'" \
    || e2e_fail "could not start dbus-monitor"
  # The monitor prints the bus's greeting once it listens.
  e2e_wait "$RIG_START_DEADLINE_S" "dbus-monitor to listen" test -s "$SNI_NOTIFY_LOG"
}

_sni_item_of_player() {
  _sni_python items | grep -m1 -E "^(org\.kde\.StatusNotifierItem-$PLAYER_PID-[0-9]+|:[0-9.]+)(/|\$)"
}

# sni_item_wait SECONDS: wait until the watcher lists the player's item; sets
# SNI_ITEM ("NAME/PATH", or the bus name alone where the watcher lists it so).
sni_item_wait() {
  e2e_wait "$1" "the player's StatusNotifierItem at the watcher" _sni_item_of_player
  SNI_ITEM=$(_sni_item_of_player)
}

# sni_items_count: how many items the watcher lists.
sni_items_count() {
  _sni_python items | grep -c .
}

_sni_no_items() { (($(sni_items_count) == 0)); }

# sni_wait_no_items SECONDS: wait until the watcher lists no item.
sni_wait_no_items() {
  e2e_wait "$1" "the watcher to list no item" _sni_no_items
}

# sni_get NAME: a property of the item (see sni_item.py).
sni_get() {
  _sni_python get "$SNI_ITEM" "$1" || e2e_fail "could not read $1 of $SNI_ITEM"
}

# sni_menu: the item's menu entries, "ID<TAB>LABEL" per line.
sni_menu() {
  _sni_python menu "$SNI_ITEM" || e2e_fail "could not read the menu of $SNI_ITEM"
}

# sni_menu_click LABEL: the host's click on a menu entry.
sni_menu_click() {
  _sni_python menu-click "$SNI_ITEM" "$1" || e2e_fail "could not click menu entry $1"
}

# sni_quit_from_menu: Quit from the item's menu; the player exits 0 with a
# clean trace.
sni_quit_from_menu() {
  local mark
  mark=$(trace_mark)
  sni_menu_click Quit
  player_wait_exit "$E2E_EXIT_DEADLINE_S"
  ((PLAYER_STATUS == 0)) || e2e_fail "Quit ended the player with status $PLAYER_STATUS"
  trace_wait 1 "quitApp" "$mark"
  player_expect_clean_trace
}

# sni_watch_start: record every tooltip, icon and status the item announces
# in $SNI_WATCH_LOG ("tooltip<TAB>TEXT", "icon<TAB>COLOUR ...", ...).
sni_watch_start() {
  SNI_WATCH_LOG="$RIG_DIR/sni-watch.txt"
  rig_spawn_to "$SNI_WATCH_LOG" sni-watch "$SNI_PYTHON" "$SNI_LIB_DIR/sni_item.py" watch "$SNI_ITEM" \
    || e2e_fail "could not watch the item"
  e2e_wait "$E2E_UI_DEADLINE_S" "the item watcher's first reading" grep -q '^status' "$SNI_WATCH_LOG"
}

# sni_watch_mark: the number of watched changes so far.
sni_watch_mark() {
  wc -l <"$SNI_WATCH_LOG"
}

# sni_watched KIND [MARK]: the values of one kind (tooltip, icon, status)
# announced after MARK, one a line; icons as their colour word.
sni_watched() {
  tail -n +"$(( ${2:-0} + 1 ))" "$SNI_WATCH_LOG" | awk -F'\t' -v kind="$1" '
    $1 == kind { if (kind == "icon") { split($2, w, " "); print w[1] } else print $2 }'
}

_sni_watched_is() { sni_watched "$1" "$3" | grep -qFx -- "$2"; }

# sni_wait_tooltip SECONDS TEXT [MARK]: wait until the item announces a
# tooltip that is exactly TEXT.
sni_wait_tooltip() {
  rig_wait_until "$1" "tooltip '$2'" _sni_watched_is tooltip "$2" "${3:-0}" \
    || e2e_fail "the item's tooltip never read '$2' (last: '$(sni_watched tooltip | tail -n1)')"
}

# sni_wait_icon SECONDS COLOUR [MARK]: wait until the item shows an icon of
# that colour; the pixmap read now must agree.
sni_wait_icon() {
  rig_wait_until "$1" "icon $2" _sni_watched_is icon "$2" "${3:-0}" \
    || e2e_fail "the item's icon never turned $2 (last: '$(sni_watched icon | tail -n1)')"
  local now
  now=$(sni_get IconPixmap)
  [[ ${now%% *} == "$2" ]] || e2e_fail "the item's icon turned $2 and then $now"
}

# sni_expect_tooltip TEXT: the item's tooltip reads exactly TEXT now.
sni_expect_tooltip() {
  local now
  now=$(sni_get ToolTip)
  [[ $now == "$1" ]] || e2e_fail "the item's tooltip reads '$now', not '$1'"
}

# sni_panel_window: the panel's window on the screen.
sni_panel_window() {
  xdotool search --onlyvisible --class '^xfce4-panel$' 2>/dev/null | head -n1
}

# sni_icon_centre: "X Y" of the middle of the first icon of the panel's
# status tray, on the screen.
sni_icon_centre() {
  local window px py
  window=$(sni_panel_window)
  [[ -n $window ]] || e2e_fail "the panel has no window on the screen"
  read -r px py _ _ <<<"$(x_geometry "$window")"
  echo "$((px + SNI_FIRST_SLOT_CENTRE_PX)) $((py + SNI_FIRST_SLOT_CENTRE_PX))"
}

# sni_icon_click BUTTON: a real click (xdotool) on the first icon of the
# panel's status tray.
sni_icon_click() {
  local cx cy
  read -r cx cy <<<"$(sni_icon_centre)"
  xdotool mousemove "$cx" "$cy" sleep 0.1 click "$1" || e2e_fail "xdotool click on the panel failed"
}

# sni_icon_shot LABEL: a screenshot of the first icon slot of the panel;
# prints the file name.
sni_icon_shot() {
  local window px py file
  window=$(sni_panel_window)
  [[ -n $window ]] || e2e_fail "the panel has no window on the screen"
  read -r px py _ _ <<<"$(x_geometry "$window")"
  file=$(_shot_name "$1")
  import -window root -crop "${SNI_PANEL_SIZE_PX}x${SNI_PANEL_SIZE_PX}+${px}+${py}" +repage "$file" \
    2>/dev/null || e2e_fail "screenshot $1 failed"
  echo "$file"
}

# sni_notifications: the Notify calls so far, "APP<TAB>DESKTOP_ENTRY<TAB>SUMMARY<TAB>BODY".
sni_notifications() {
  _sni_python notifications "$SNI_NOTIFY_LOG"
}

_sni_notified() { [[ -n $(sni_notifications) ]]; }

# sni_wait_notification SECONDS: wait until a Notify call has been made.
sni_wait_notification() {
  e2e_wait "$1" "a Notify call" _sni_notified
}

# sni_panel_colour: the colour of the icon the panel draws now, from a
# screenshot (see icon_colour.py).
sni_panel_colour() {
  python3 "$E2E_LIB_DIR/icon_colour.py" "$(sni_icon_shot panel-icon)" | cut -d' ' -f1
}

# sni_panel_wait_colour SECONDS COLOUR: wait until the panel draws the icon
# in that colour.
sni_panel_wait_colour() { colour_wait "$1" "$2" "the panel's icon" sni_panel_colour; }

# The panel's plugins run in wrapper processes of their own; the tooltips
# of the status tray are the wrapper's windows.
_sni_panel_tooltips() {
  local w
  for w in $(xdotool search --onlyvisible --class '^(xfce4-panel|wrapper-2\.0)$' 2>/dev/null); do
    [[ $(x_window_type "$w") == TOOLTIP ]] && echo "$w"
  done
  return 0
}

_sni_panel_tooltip_shown() { [[ -n $(_sni_panel_tooltips) ]]; }
_sni_panel_tooltip_hidden() { ! _sni_panel_tooltip_shown; }

# sni_tooltip_read: hover the icon in the panel as a person would and print
# the OCR'd text of the tooltip the panel shows (empty when none comes up).
sni_tooltip_read() {
  local window px py cx cy tip file
  window=$(sni_panel_window)
  [[ -n $window ]] || e2e_fail "the panel has no window on the screen"
  read -r px py _ _ <<<"$(x_geometry "$window")"
  cx=$((px + SNI_FIRST_SLOT_CENTRE_PX))
  cy=$((py + SNI_FIRST_SLOT_CENTRE_PX))
  xdotool mousemove 600 400 >/dev/null 2>&1
  rig_wait_until "$E2E_UI_DEADLINE_S" "the panel's tooltip to hide" _sni_panel_tooltip_hidden \
    || return 0
  xdotool mousemove "$cx" "$cy" >/dev/null 2>&1
  sleep 0.1
  xdotool mousemove $((cx + 1)) "$cy" >/dev/null 2>&1
  rig_wait_until 5 "the panel's tooltip" _sni_panel_tooltip_shown || return 0
  sleep 0.3
  tip=$(_sni_panel_tooltips | head -n1)
  file=$(shot_window "$tip" panel-tooltip) || return 0
  ocr_text "$file"
}

# sni_tooltip_wait SECONDS REGEX: hover again and again until the panel's
# tooltip reads REGEX (see ocr_matches); prints the text read last.
sni_tooltip_wait() {
  tooltip_wait_reading sni_tooltip_read "the panel's tooltip" "$@"
}
