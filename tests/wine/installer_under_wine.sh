#!/bin/bash
# The Windows installer and the portable zip under Wine, as a listener
# without administrator rights meets them, in a fresh Wine prefix on the
# rig's desktop (Xvfb, trayer, a PulseAudio null sink):
#
# - the silent install (setup.exe /S), over an earlier version, puts
#   exactly the portable folder's files, and an uninstaller, into
#   %LOCALAPPDATA%\Programs\Lumenharbor (the earlier version's files go); the
#   Start-menu entry starts the installed program with its icon; Apps &
#   features (HKCU's Uninstall key, none in HKLM) names the version and the
#   publisher;
# - the installed program starts, docks its icon in the tray and stores its
#   identifier in HKCU\Software\Quillmark\Lumenharbor;
# - while it runs, neither a second install nor the uninstaller touches
#   anything (status 2): the running program's files cannot be replaced or
#   deleted;
# - Quit in the tray menu ends it; the silent uninstall (uninstall.exe /S,
#   which hands over to a copy of itself and returns at once) removes the
#   files, the Start-menu entry and the Apps & features entry, and leaves
#   the listener's settings;
# - the portable zip unpacks to one folder whose program docks its icon.
#
#   installer_under_wine.sh SETUP_EXE PORTABLE_ZIP DEBUG_OUTPUT_READER_EXE
#
# Reports the sizes and the install and uninstall times.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../e2e/lib/e2e.sh
source "$here/../e2e/lib/e2e.sh"
# shellcheck source=lib_wine.sh
source "$here/lib_wine.sh"

setup=$1 portable_zip=$2 reader=$3
INSTALL_DEADLINE_S=60
UNINSTALL_DEADLINE_S=60
PUBLISHER=Quillmark
UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumenharbor'
MACHINE_UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumenharbor'
SETTINGS_KEY='HKCU\Software\Quillmark\Lumenharbor'
# The version of an installer the test makes of the same folder.
EARLIER_VERSION=0.9.0.0
# NSIS's "aborted by the script" status.
REFUSED_STATUS=2

version=$(basename "$setup" | sed -n 's/^Lumenharbor-\(.*\)-setup\.exe$/\1/p')
[[ -n $version ]] || { e2e_log "FAIL: '$setup' is not named Lumenharbor-VERSION-setup.exe"; exit 1; }
[[ -r $portable_zip ]] || { e2e_log "FAIL: no portable zip at '$portable_zip'"; exit 1; }
e2e_begin "$setup"
# The installed program must find all its DLLs and plugins in its own
# folder: no search path of the build's.
unset WINEPATH QT_PLUGIN_PATH

# ---------------------------------------------------------------- helpers

# reg_value KEY NAME: the value's data as `reg query` prints it (status 1
# when the key or the value is missing).
reg_value() {
  local line
  line=$(wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | grep -E "^ +$2 +REG_") || return 1
  sed -E "s/^ +$2 +REG_[A-Z_]+ +//" <<<"$line"
}

reg_key_exists() { wine reg query "$1" >/dev/null 2>&1; }
reg_key_missing() { ! reg_key_exists "$1"; }

# expect_reg_value KEY NAME DATA
expect_reg_value() {
  local data
  data=$(reg_value "$1" "$2") || e2e_fail "no value $2 in $1"
  [[ $data == "$3" ]] || e2e_fail "$1 $2 is '$data', not '$3'"
}

# windows_folder VARIABLE: a folder of the prefix's user (LOCALAPPDATA,
# APPDATA) as Windows names it.
windows_folder() {
  wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'
}

unix_path() { winepath -u "$1" 2>/dev/null; }

# file_list DIR: DIR's files, relative, sorted.
file_list() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort); }

# Everything the installer put there: every file's checksum.
install_fingerprint() { (cd "$install_dir" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum); }

all_removed() { [[ ! -e $install_dir && ! -e $start_menu_link ]] && reg_key_missing "$UNINSTALL_KEY"; }

_balloon_gone() { ! wine_shell_popups | grep -qxF "$WINE_BALLOON_WINDOW"; }

# Wine keeps a balloon up for the time the program asked (the greeting's
# 10 s); a click on it does not close it.
GREETING_S=10

# quit_from_tray_menu: the tray menu's Quit ends the current player with
# status 0 and its icon leaves the tray.
quit_from_tray_menu() {
  menu_choose Quit
  player_wait_exit "$E2E_EXIT_DEADLINE_S"
  ((PLAYER_STATUS == 0)) || e2e_fail "Quit ended $PLAYER_NAME with status $PLAYER_STATUS"
  e2e_wait "$E2E_UI_DEADLINE_S" "the icon to leave the tray" icon_gone
}

icon_gone() { ! wine_icon_docked; }

# wine_run_timed SECONDS CMD...: run CMD through wine within SECONDS; sets
# RUN_STATUS, RUN_STARTED_NS and RUN_MS.
wine_run_timed() {
  local seconds=$1
  shift
  RUN_STARTED_NS=$(date +%s%N)
  timeout -s KILL "$seconds" wine "$@" >>"$RIG_DIR/logs/wine-runs.log" 2>&1
  RUN_STATUS=$?
  RUN_MS=$((($(date +%s%N) - RUN_STARTED_NS) / 1000000))
  ((RUN_STATUS != 137)) || e2e_fail "wine $(basename "$1") ran longer than ${seconds}s"
}

# ---------------------------------------------------------------- the listener's machine

e2e_step "the desktop, the sound server and a fresh Wine prefix"
# Wine makes a Linux menu entry, with the icon drawn from the shortcut's
# icon location, for every new Start-menu shortcut: in the test's own home.
export HOME="$RIG_DIR/home" XDG_DATA_HOME="$RIG_DIR/home/.local/share" XDG_CONFIG_HOME="$RIG_DIR/home/.config"
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
rig_pulse_start || e2e_fail "no sound server"
rig_x_start || e2e_fail "no virtual desktop"
ping_server_start
prefix_started=$(date +%s%N)
wine_prefix_start
e2e_log "   Wine prefix ready in $(e2e_seconds_since "$prefix_started") s"

local_appdata=$(windows_folder LOCALAPPDATA)
[[ $local_appdata == [A-Z]:\\* ]] || e2e_fail "no LOCALAPPDATA in the prefix ('$local_appdata')"
install_dir_windows="$local_appdata\\Programs\\Lumenharbor"
install_dir=$(unix_path "$install_dir_windows")
start_menu_link=$(unix_path "$(windows_folder APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Lumenharbor.lnk")
[[ -n $install_dir && -n $start_menu_link ]] || e2e_fail "winepath found no Unix paths for the user's folders"
wine_menu_entry="$XDG_DATA_HOME/applications/wine/Programs/Lumenharbor.desktop"

e2e_step "the portable zip unpacks to one folder"
portable_parent="$RIG_DIR/portable"
python3 -m zipfile -e "$portable_zip" "$portable_parent" || e2e_fail "the zip does not unpack"
tops=$(ls -A "$portable_parent")
[[ $tops == Lumenharbor ]] || e2e_fail "the zip unpacks to '$(tr '\n' ' ' <<<"$tops")', not one folder Lumenharbor"
portable_dir="$portable_parent/Lumenharbor"
[[ -f $portable_dir/lumenharbor.exe ]] || e2e_fail "the zip's folder has no lumenharbor.exe"

# ---------------------------------------------------------------- install

e2e_step "an earlier version installed, with a file and a folder this one no longer has"
earlier_folder="$RIG_DIR/earlier/Lumenharbor"
# Small, so that it is made in a moment: one file this version has too,
# and what it has no more.
mkdir -p "$earlier_folder/imageformats"
cp "$portable_dir/libwinpthread-1.dll" "$earlier_folder/"
echo retired >"$earlier_folder/imageformats/qretired.dll"
echo retired >"$earlier_folder/retired.txt"
bash "$here/../../packaging/windows/make-installer.sh" "$earlier_folder" "$EARLIER_VERSION" "$RIG_DIR/earlier" \
  >"$RIG_DIR/logs/earlier-installer.log" 2>&1 || e2e_fail "make-installer.sh made no earlier installer"
wine_run_timed "$INSTALL_DEADLINE_S" "$RIG_DIR/earlier/Lumenharbor-$EARLIER_VERSION-setup.exe" /S
((RUN_STATUS == 0)) || e2e_fail "the earlier version's silent install ended with status $RUN_STATUS"
[[ -f $install_dir/retired.txt && -f $install_dir/imageformats/qretired.dll ]] \
  || e2e_fail "the earlier version did not install its own files"
expect_reg_value "$UNINSTALL_KEY" DisplayVersion "$EARLIER_VERSION"

e2e_step "silent install over it"
wine_run_timed "$INSTALL_DEADLINE_S" "$setup" /S
((RUN_STATUS == 0)) || e2e_fail "the silent install ended with status $RUN_STATUS"
install_ms=$RUN_MS

e2e_step "the installed files: the portable folder's and the uninstaller, nothing of the earlier version's"
expected=$( (file_list "$portable_dir"; echo uninstall.exe) | LC_ALL=C sort)
installed=$(file_list "$install_dir")
if [[ $installed != "$expected" ]]; then
  diff <(echo "$expected") <(echo "$installed") >&2
  e2e_fail "the installed files differ from the portable folder's (< missing, > not expected)"
fi
while read -r file; do
  [[ $file == uninstall.exe ]] && continue
  cmp -s "$portable_dir/$file" "$install_dir/$file" || e2e_fail "the installed $file is not the portable folder's"
done <<<"$installed"

e2e_step "Apps & features: the user's own entry"
expect_reg_value "$UNINSTALL_KEY" DisplayName Lumenharbor
expect_reg_value "$UNINSTALL_KEY" DisplayVersion "$version"
expect_reg_value "$UNINSTALL_KEY" Publisher "$PUBLISHER"
expect_reg_value "$UNINSTALL_KEY" InstallLocation "$install_dir_windows"
expect_reg_value "$UNINSTALL_KEY" DisplayIcon "$install_dir_windows\\lumenharbor.exe,0"
expect_reg_value "$UNINSTALL_KEY" UninstallString "\"$install_dir_windows\\uninstall.exe\""
expect_reg_value "$UNINSTALL_KEY" QuietUninstallString "\"$install_dir_windows\\uninstall.exe\" /S"
size_kb=$(reg_value "$UNINSTALL_KEY" EstimatedSize) || e2e_fail "no EstimatedSize in Apps & features"
installed_kb=$(du -sk "$install_dir" | cut -f1)
((size_kb > installed_kb / 2 && size_kb <= installed_kb)) \
  || e2e_fail "Apps & features estimates $((size_kb)) kB for $installed_kb kB installed"
reg_key_missing "$MACHINE_UNINSTALL_KEY" || e2e_fail "the installer wrote the machine's Uninstall key (HKLM)"

e2e_step "the Start-menu entry"
[[ -f $start_menu_link ]] || e2e_fail "no Start-menu entry at $start_menu_link"
link=$(python3 "$here/shell_link.py" "$start_menu_link") || e2e_fail "the Start-menu entry is no shell link"
e2e_log "   $(tr '\n' ' ' <<<"$link")"
grep -qxF "target=$install_dir_windows\\lumenharbor.exe" <<<"$link" \
  || e2e_fail "the Start-menu entry does not start the installed program"
grep -qxF "working_dir=$install_dir_windows" <<<"$link" || e2e_fail "the Start-menu entry starts elsewhere"
grep -qxF "icon=$install_dir_windows\\lumenharbor.exe" <<<"$link" && grep -qxF "icon_index=0" <<<"$link" \
  || e2e_fail "the Start-menu entry does not show the program's icon"
# Wine's menu entry for it shows what the shell draws: the icon it read
# from that location.
e2e_wait "$E2E_UI_DEADLINE_S" "Wine's menu entry for the shortcut" test -s "$wine_menu_entry"
menu_icon=$(sed -n 's/^Icon=//p' "$wine_menu_entry")
[[ -n $menu_icon ]] || e2e_fail "Wine's menu entry for the shortcut has no icon"
icon_files=$(find "$XDG_DATA_HOME/icons" -name "$menu_icon.png" -size +0 | wc -l)
((icon_files > 0)) || e2e_fail "Wine drew no icon from the shortcut ($menu_icon.png)"
e2e_log "   Wine's menu entry shows $menu_icon in $icon_files sizes"

# ---------------------------------------------------------------- the installed program

e2e_step "the installed program docks its icon and stores its identifier"
wine_trace_reader_start "$reader"
reg_key_missing "$SETTINGS_KEY" || e2e_fail "settings before the program's first start"
# shellcheck disable=SC2034 # wine_player_start starts E2E_PLAYER
E2E_PLAYER="$install_dir/lumenharbor.exe"
started=$(date +%s%N)
wine_player_start installed
wine_icon_wait "$E2E_START_DEADLINE_S"
e2e_log "   icon docked $(e2e_seconds_since "$started") s after the start"
player_wait "$E2E_UI_DEADLINE_S" "the identifier in $SETTINGS_KEY" reg_value "$SETTINGS_KEY" UID
uid=$(reg_value "$SETTINGS_KEY" UID)
e2e_log "   stored UID $uid"
# The first start greets from the icon; the balloon would cover the
# menu's Quit.
wine_balloon_wait "$E2E_UI_DEADLINE_S" >/dev/null
e2e_log "   greeting balloon $(e2e_seconds_since "$started") s after the start"

e2e_step "while it runs, neither an install nor the uninstaller touches it"
before=$(install_fingerprint)
wine_run_timed "$INSTALL_DEADLINE_S" "$setup" /S
((RUN_STATUS == REFUSED_STATUS)) \
  || e2e_unmet "an install over the running program ended with status $RUN_STATUS, not $REFUSED_STATUS"
# _?= runs the uninstaller in place and waits for it (no copy of itself).
wine_run_timed "$UNINSTALL_DEADLINE_S" "$install_dir/uninstall.exe" /S "_?=$install_dir_windows"
((RUN_STATUS == REFUSED_STATUS)) \
  || e2e_unmet "the uninstaller beside the running program ended with status $RUN_STATUS, not $REFUSED_STATUS"
[[ $(install_fingerprint) == "$before" ]] || e2e_unmet "the installed files changed while the program ran"
[[ -f $start_menu_link ]] || e2e_unmet "the Start-menu entry went while the program ran"
reg_key_exists "$UNINSTALL_KEY" || e2e_unmet "the Apps & features entry went while the program ran"
player_alive || e2e_fail "the program ended while the installer ran"

e2e_step "Quit from the tray menu, once the greeting has gone"
player_wait $((GREETING_S + E2E_UI_DEADLINE_S)) "the greeting balloon to go" _balloon_gone
quit_from_tray_menu

# ---------------------------------------------------------------- uninstall

e2e_step "silent uninstall"
wine_run_timed "$UNINSTALL_DEADLINE_S" "$install_dir/uninstall.exe" /S
((RUN_STATUS == 0)) || e2e_fail "the silent uninstall ended with status $RUN_STATUS"
# It returned at once; its copy in the temp folder does the work.
rig_wait_until "$UNINSTALL_DEADLINE_S" "the files, the Start-menu entry and the Apps & features entry to go" \
  all_removed || true
uninstall_ms=$((($(date +%s%N) - RUN_STARTED_NS) / 1000000))
[[ ! -e $install_dir ]] || e2e_fail "left after the uninstall: $(cd "$install_dir" && find . | tr '\n' ' ')"
[[ ! -e $start_menu_link ]] || e2e_fail "the Start-menu entry is left after the uninstall"
reg_key_missing "$UNINSTALL_KEY" || e2e_fail "the Apps & features entry is left after the uninstall"
[[ $(reg_value "$SETTINGS_KEY" UID) == "$uid" ]] || e2e_fail "the uninstall took the listener's settings"

# ---------------------------------------------------------------- portable

e2e_step "the portable folder's program docks its icon"
# shellcheck disable=SC2034
E2E_PLAYER="$portable_dir/lumenharbor.exe"
started=$(date +%s%N)
wine_player_start portable
wine_icon_wait "$E2E_START_DEADLINE_S"
e2e_log "   icon docked $(e2e_seconds_since "$started") s after the start"
[[ $(reg_value "$SETTINGS_KEY" UID) == "$uid" ]] || e2e_unmet "the portable program does not find the settings"
quit_from_tray_menu

e2e_log "   installer $(stat -c %s "$setup") bytes, portable zip $(stat -c %s "$portable_zip") bytes," \
  "installed $installed_kb kB"
e2e_log "   install $install_ms ms, uninstall $uninstall_ms ms (until everything had gone)"
e2e_finish
