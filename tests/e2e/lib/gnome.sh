# GNOME Shell as the tray host: the shell on the rig's bare virtual screen
# (X11, software rendering) with Debian's AppIndicator extension, on a session
# bus of the test's own and a second private bus as its system bus, and
# helpers that read the shell's panel and menus the way a listener sees them
# (through org.gnome.Shell.Eval) and click them with real clicks. Source it
# after e2e.sh and sni.sh (the player's item is read with sni_* too).
#
#   gnome_desk_start                # screen, buses, shell, notification monitor
#   start_player --no-tray-icon ... # the player, with DBUS_SESSION_BUS_ADDRESS
#   gnome_indicator_wait SECONDS    # the player's icon in the top bar
#   gnome_indicator_click           # a real left click on it
#   gnome_menu_wait_open SECONDS    # the menu it opened: $GNOME_MENU_LABELS
#   gnome_menu_choose LABEL         # a real click on one of its entries
#
# The shell and what it starts get a home and XDG folders under $RIG_DIR.

GNOME_LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
GNOME_APPINDICATOR=ubuntu-appindicators@ubuntu.com
GNOME_PROBE=rig-probe@lumenharbor.test
# The shell's double-click time: a single click opens an item's menu only
# once it has passed.
GNOME_DOUBLE_CLICK_MS=400

# gnome_eval JS: the value of JS in the shell, as JSON text.
gnome_eval() {
  local reply
  reply=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "$1" 2>/dev/null) || return 1
  [[ $reply == "(true, '"* ]] || return 1
  reply=${reply#"(true, '"}
  printf '%s\n' "${reply%"')"}"
}

_gnome_shell_answers() {
  [[ $(gnome_eval 'global.context.unsafe_mode') == true ]]
}

_gnome_appindicator_enabled() {
  [[ $(gnome_eval "imports.ui.main.extensionManager.lookup('$GNOME_APPINDICATOR')?.state") == 1 ]]
}

# gnome_desk_start [--without-appindicator]: the bare virtual screen, the
# session bus (exported in DBUS_SESSION_BUS_ADDRESS) and the system bus,
# GNOME Shell with the AppIndicator extension (the StatusNotifier watcher and
# host; GNOME's own default is without it: gnome_appindicator_enable adds it
# later) and the rig's probe, and a recorder of every Notify call
# ($SNI_NOTIFY_LOG). The shell is its own notification server.
gnome_desk_start() {
  local extensions="'$GNOME_APPINDICATOR', '$GNOME_PROBE'"
  [[ ${1:-} == --without-appindicator ]] && extensions="'$GNOME_PROBE'"
  local dir="$RIG_DIR/gnome"
  mkdir -p "$dir/home" "$dir/config" "$dir/cache" "$dir/data/gnome-shell/extensions" "$dir/runtime"
  chmod 0700 "$dir/runtime"
  cp -r "$GNOME_LIB_DIR/gnome-shell-probe" "$dir/data/gnome-shell/extensions/$GNOME_PROBE"
  rig_x_start_bare || e2e_fail "no virtual screen"
  GNOME_DESK_ENV=(HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
    XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/runtime" NO_AT_BRIDGE=1
    XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
    LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe)
  # The shell ends at start without a system bus; a private one stands in.
  rig_spawn system-bus dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$dir/system-bus" || e2e_fail "could not start the stand-in system bus"
  session_bus_start "$RIG_START_DEADLINE_S" "$dir/bus" "${GNOME_DESK_ENV[@]}"
  e2e_wait "$RIG_START_DEADLINE_S" "the stand-in system bus" test -S "$dir/system-bus"
  local key value
  while read -r key value; do
    env "${GNOME_DESK_ENV[@]}" gsettings set org.gnome.shell "$key" "$value" \
      || e2e_fail "could not set org.gnome.shell $key"
  done <<SETTINGS
disable-user-extensions false
enabled-extensions [$extensions]
welcome-dialog-last-shown-version '999'
SETTINGS
  rig_spawn gnome-shell env "${GNOME_DESK_ENV[@]}" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system-bus" \
    gnome-shell --x11 --replace || e2e_fail "could not start GNOME Shell"
  e2e_wait "$E2E_START_DEADLINE_S" "GNOME Shell to answer" _gnome_shell_answers
  [[ $extensions == *"$GNOME_APPINDICATOR"* ]] && _gnome_appindicator_wait
  sni_notify_monitor_start
}

_gnome_appindicator_wait() {
  e2e_wait "$E2E_START_DEADLINE_S" "the AppIndicator extension" _gnome_appindicator_enabled
  e2e_wait "$RIG_START_DEADLINE_S" "a StatusNotifier host on the bus" _sni_python host-registered
}

# gnome_appindicator_enable: the listener turns the AppIndicator extension
# on, as GNOME's Extensions application does, in the running shell.
gnome_appindicator_enable() {
  env "${GNOME_DESK_ENV[@]}" gsettings set org.gnome.shell enabled-extensions \
    "['$GNOME_APPINDICATOR', '$GNOME_PROBE']" || e2e_fail "could not enable the AppIndicator extension"
  _gnome_appindicator_wait
}

# _gnome_indicator_js: the panel button of the player's item, in the shell.
_gnome_indicator_js() {
  local name=${SNI_ITEM%%/*}
  echo "(Object.entries(imports.ui.main.panel.statusArea).find(([key]) =>
    key.startsWith('appindicator-') && key.includes('$name')) || [])[1]"
}

# gnome_js_geometry JS: "X Y WIDTH HEIGHT" of the actor JS, on the screen.
gnome_js_geometry() {
  gnome_eval "(() => { const a = $1; if (!a || !a.mapped) return '';
    const [x, y] = a.get_transformed_position(); const [w, h] = a.get_transformed_size();
    return [x, y, w, h].map(Math.round).join(' '); })()" | tr -d '"'
}

# Shown, and with the item's menu read: until the extension has the menu,
# it takes a click's press and release for a double click and activates the
# item instead of opening the menu.
_gnome_indicator_shown() {
  [[ -n $(gnome_js_geometry "$(_gnome_indicator_js)") ]] &&
    [[ $(gnome_eval "$(_gnome_indicator_js).menu.numMenuItems > 0") == true ]]
}
_gnome_indicator_gone() { [[ $(gnome_eval "$(_gnome_indicator_js) === undefined") == true ]]; }

# gnome_indicator_wait SECONDS: wait until the player's icon shows in the top
# bar with its menu (SNI_ITEM set first, by sni_item_wait).
gnome_indicator_wait() {
  rig_wait_until "$1" "the player's icon in GNOME's top bar" _gnome_indicator_shown \
    || e2e_fail "the player's icon is not in GNOME's top bar with its menu: at" \
      "'$(gnome_js_geometry "$(_gnome_indicator_js)")', menu entries" \
      "'$(gnome_eval "($(_gnome_indicator_js))?.menu.numMenuItems")'," \
      "top bar items $(gnome_eval 'Object.keys(imports.ui.main.panel.statusArea).join(" ")')"
}

# gnome_indicator_wait_gone SECONDS: wait until the top bar has no button of
# the player's item.
gnome_indicator_wait_gone() {
  e2e_wait "$1" "the player's icon to leave GNOME's top bar" _gnome_indicator_gone
}

# gnome_indicator_drop: the AppIndicator extension drops the player's item
# the way it drops one it could not set up in time (it destroys its
# indicator: the icon leaves the top bar, the watcher lists the item no
# more).
gnome_indicator_drop() {
  [[ $(gnome_eval "(() => { const button = $(_gnome_indicator_js); if (!button) return false;
    button._indicator.destroy(); return true; })()") == true ]] \
    || e2e_fail "the top bar has no icon of the player's to drop"
}

_gnome_hovered() { [[ $(gnome_eval "($1).hover") == true ]]; }

# _gnome_click_actor JS WHAT: a real left click in the middle of the actor JS,
# once the shell has seen the pointer come in.
_gnome_click_actor() {
  local x y w h
  read -r x y w h <<<"$(gnome_js_geometry "$1")"
  [[ -n ${h:-} ]] || e2e_fail "$2 is not on the screen"
  xdotool mousemove "$((x + w / 2))" "$((y + h / 2))"
  e2e_wait "$E2E_UI_DEADLINE_S" "the pointer over $2" _gnome_hovered "$1"
  xdotool click 1
}

# gnome_indicator_click: a real left click on the player's icon.
gnome_indicator_click() {
  _gnome_click_actor "$(_gnome_indicator_js)" "the player's icon"
}

# gnome_menu_labels: the entries of the icon's menu as the shell shows them,
# "|"-separated, separators as "-".
gnome_menu_labels() {
  gnome_eval "$(_gnome_indicator_js).menu._getMenuItems().map(item =>
    item instanceof imports.ui.popupMenu.PopupSeparatorMenuItem ? '-' : item.label.text).join('|')" \
    | tr -d '"'
}

_gnome_menu_is() { [[ $(gnome_eval "$(_gnome_indicator_js).menu.isOpen") == "$1" ]]; }

# gnome_menu_wait_open SECONDS / gnome_menu_wait_closed SECONDS
gnome_menu_wait_open() {
  e2e_wait "$1" "the icon's menu to open" _gnome_menu_is true
}
gnome_menu_wait_closed() {
  e2e_wait "$1" "the icon's menu to close" _gnome_menu_is false
}

# gnome_menu_choose LABEL: a real click on the open menu's entry LABEL.
gnome_menu_choose() {
  local entry
  entry="$(_gnome_indicator_js).menu._getMenuItems().find(item => item.label && item.label.text === '$1')"
  _gnome_click_actor "$entry" "the menu entry '$1'"
}

# gnome_media_play_pause NAME: the play button of the player NAME in the
# date menu's media control (the control's own call).
gnome_media_play_pause() {
  [[ $(gnome_eval "(() => { const player = imports.ui.main.panel.statusArea.dateMenu
    ._messageList._mediaSection._players.get('org.mpris.MediaPlayer2.$1');
    if (!player) return false; player.playPause(); return true; })()") == true ]] \
    || e2e_fail "GNOME's media control lists no player $1"
}

# gnome_media_player NAME: "TITLE|ARTISTS|STATUS" of the MPRIS player NAME
# (org.mpris.MediaPlayer2.NAME) in the date menu's media control; empty when
# the control does not list it.
gnome_media_player() {
  gnome_eval "(() => { const player = imports.ui.main.panel.statusArea.dateMenu
    ._messageList._mediaSection._players.get('org.mpris.MediaPlayer2.$1');
    return player ? [player.trackTitle, player.trackArtists.join(', '), player.status].join('|') : ''; })()" \
    | tr -d '"'
}

# gnome_shot_window WINDOW NAME: a screenshot of an X window as the shell
# composes the screen (the root window shows only the background there),
# taken by the shell itself; prints the file's path.
gnome_shot_window() {
  local geometry file gx gy gw gh
  geometry=$(x_geometry "$1") || e2e_fail "window $1 has gone"
  read -r gx gy gw gh <<<"$geometry"
  file=$(_shot_name "$2")
  gdbus call --session --dest org.gnome.Shell.Screenshot --object-path /org/gnome/Shell/Screenshot \
    --method org.gnome.Shell.Screenshot.ScreenshotArea "$gx" "$gy" "$gw" "$gh" false "$file" \
    | grep -q '^(true,' || e2e_fail "the shell took no screenshot $2"
  echo "$file"
}
