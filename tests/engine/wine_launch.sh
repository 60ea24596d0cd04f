# Runs the Windows build of the engine's test program under Wine, for
# run_engine_tests.sh (sourced after rig.sh, once the rig is up).
#
#   wine_launch_setup WINE_PREFIX DLL_DIR...
#
# WINE_PREFIX is a folder of the test's own: the first start creates it
# (several seconds, once); tests run at the same time use different ones,
# since `wineserver -k` at the end ends everything Wine runs in a prefix.
# DLL_DIR... are where the program's DLLs are: the cross-built libraries'
# bin/ and the MinGW runtime's folders. The program reaches the rig's
# servers on 127.0.0.1 (Wine uses the host's network stack) and plays
# through winepulse into PULSE_SERVER; it reaches rigctl through
# rigctl_bridge.py (RIG_RIGCTL_BRIDGE_PORT).

wine_launch_setup() {
  local prefix=$1
  shift
  if ! command -v wine >/dev/null; then
    rig_log "wine is not installed (scripts/install-deps.sh installs it)"
    return 1
  fi
  mkdir -p "$prefix"
  export WINEPREFIX=$prefix WINEDEBUG=-all
  # No Mono or Gecko: nothing asks to install them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  WINEPATH=$(IFS=';' && echo "$*")
  export WINEPATH
  rig_on_exit 'WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null'

  local port_file="$RIG_DIR/rigctl-bridge.port"
  rig_spawn rigctl-bridge python3 "$(dirname "${BASH_SOURCE[0]}")/rigctl_bridge.py" \
    --port-file "$port_file" --rigctl "$RIG_SUPPORT_DIR/rigctl" || return 1
  rig_wait_until "$RIG_START_DEADLINE_S" "the rigctl bridge's port" test -s "$port_file" || return 1
  export RIG_RIGCTL_BRIDGE_PORT=$(cat "$port_file")
}
