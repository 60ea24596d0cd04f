# The rig's virtual desktop: Xvfb on a free display and trayer as its XEmbed
# tray host. Sourced by rig.sh.

# rig_x_start: Xvfb on a free display with trayer as tray host. Exports
# DISPLAY once _NET_SYSTEM_TRAY_S0 has an owner; unsets
# DBUS_SESSION_BUS_ADDRESS so Qt uses the XEmbed tray.
# rig_x_start_bare: the same Xvfb without any tray host (a bare window
# manager's screen); rig_tray_start brings trayer to it later.
_rig_xvfb_start_once() {
  local dir="$RIG_DIR/x"
  mkdir -p "$dir"
  rm -f "$dir/display"
  # Xvfb picks a free display number itself and writes it to fd 3 when ready.
  exec {_rig_display_fd}>"$dir/display"
  rig_spawn xvfb Xvfb -displayfd "$_rig_display_fd" -screen 0 1024x768x24 -nolisten tcp \
    || { exec {_rig_display_fd}>&-; return 1; }
  exec {_rig_display_fd}>&-
  rig_wait_until "$RIG_START_DEADLINE_S" "Xvfb to choose a display" \
    bash -c "grep -q '^[0-9][0-9]*\$' '$dir/display'" || return 1
  export DISPLAY=":$(head -n1 "$dir/display")"
  unset DBUS_SESSION_BUS_ADDRESS
  rig_wait_until "$RIG_START_DEADLINE_S" "X display $DISPLAY" xdpyinfo
}

# rig_tray_start: trayer, the XEmbed tray host, on $DISPLAY; returns once it
# owns _NET_SYSTEM_TRAY_S0.
rig_tray_start() {
  rig_spawn trayer trayer --edge bottom --align right --widthtype request --height 32 \
    --SetDockType true --SetPartialStrut true --transparent false --expand true \
    --iconspacing 4 || return 1
  rig_wait_until "$RIG_START_DEADLINE_S" "a tray host owning _NET_SYSTEM_TRAY_S0" \
    bash -c "[ \"\$(python3 '$RIG_SUPPORT_DIR/x_selection_owner.py' _NET_SYSTEM_TRAY_S0)\" != 0 ]"
}

# Xvfb started at the same moment as another one (suites running side by side)
# can lose its display; a failed start is retried on a fresh display.
rig_x_start_bare() {
  local attempt
  for attempt in 1 2 3; do
    _rig_xvfb_start_once && return 0
    rig_log "virtual screen not ready (attempt $attempt); starting it again"
    rig_stop xvfb
  done
  return 1
}

rig_x_start() {
  local attempt
  for attempt in 1 2 3; do
    _rig_xvfb_start_once && rig_tray_start && return 0
    rig_log "virtual desktop not ready (attempt $attempt); starting it again"
    rig_stop trayer
    rig_stop xvfb
  done
  return 1
}
