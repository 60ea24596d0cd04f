#!/usr/bin/env bash
# Start-up as a person meets it, on a virtual desktop with a tray and a sound
# server: the trace of a normal start, the grey icon in the tray, the first-run
# balloon and the stored identifier, the menu, the About box (in the middle
# of the screen, as every box of a program without a window of its own),
# Quit, the single-instance guard (also after kill -9), and a start with no
# sound server.
#
# Usage: startup.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
e2e_begin "${1:-}"

GREETING='Click this icon to start listening!'
MENU_ENTRIES=('About' 'Lumenharbor\.?FM' 'Harvel.?Dromnis' 'Orvik\.?Camera' 'Quit')

# uid_line: the one identifier line of the trace.
uid_line() {
  trace_lines | grep -E '^RadioUID= "' || true
}

# expect_normal_start: the start-up trace, in order, with one identifier
# line of twenty capitals; prints the identifier.
expect_normal_start() {
  trace_wait "$E2E_START_DEADLINE_S" "clickOff"
  local line
  line=$(uid_line)
  [[ $(grep -c . <<<"$line") == 1 ]] || e2e_fail "expected one RadioUID line, got: '$line'"
  [[ $line =~ ^RadioUID=\ \"([A-Z]{20})\"$ ]] \
    || e2e_fail "the identifier line is not 20 capitals in quotes: '$line'"
  trace_expect_in_order "${E2E_START_LINES_BEFORE_UID[@]}" "$line" "${E2E_START_LINES_AFTER_UID[@]}"
  echo "${BASH_REMATCH[1]}"
}

# expect_window_never_shown: none of the player's windows is an ordinary
# top-level window (the main window stays hidden).
expect_window_never_shown() {
  local w root
  root=$(x_root)
  for w in $(x_windows_of); do
    if [[ $(x_window_type "$w") == NORMAL && $(($(x_parent_of "$w"))) == $((root)) ]]; then
      e2e_fail "a window of the player is shown: $(xprop -id "$w" WM_NAME)"
    fi
  done
}

expect_menu_entries() {
  local lines texts i
  lines=$(menu_lines)
  mapfile -t texts < <(cut -d' ' -f5- <<<"$lines")
  ((${#texts[@]} == ${#MENU_ENTRIES[@]})) \
    || e2e_fail "the menu shows ${#texts[@]} entries, not ${#MENU_ENTRIES[@]}: $(printf '[%s] ' "${texts[@]}")"
  for i in "${!MENU_ENTRIES[@]}"; do
    ocr_matches "${texts[i]}" "^${MENU_ENTRIES[i]}\$" \
      || e2e_fail "menu entry $((i + 1)) reads '${texts[i]}', expected /${MENU_ENTRIES[i]}/"
  done
  # One separator, between the last web link and Quit.
  local separators orvik_bottom quit_top
  separators=$(python3 "$E2E_LIB_DIR/separator_rows.py" "$MENU_SHOT" | tr '\n' ' ')
  orvik_bottom=$(sed -n 4p <<<"$lines" | awk '{ print $1 + $4 }')
  quit_top=$(sed -n 5p <<<"$lines" | cut -d' ' -f1)
  [[ $separators =~ ^([0-9]+)\ $ ]] || e2e_fail "the menu has separators at rows '$separators', not one"
  ((BASH_REMATCH[1] > orvik_bottom && BASH_REMATCH[1] < quit_top)) \
    || e2e_fail "the separator (row ${BASH_REMATCH[1]}) is not between Orvik.Camera and Quit"
}

rig_pulse_start || e2e_fail "no sound server"
rig_x_start || e2e_fail "no virtual desktop"

e2e_step "first start: trace, grey icon, balloon, identifier"
e2e_user listener
player_start first
uid=$(expect_normal_start)
# The balloon shows for 10 s: it is read before anything else.
balloon=$(x_wait_window_of_type "$E2E_UI_DEADLINE_S" TOOLTIP)
balloon_text=$(ocr_text "$(shot_window "$balloon" balloon)")
ocr_matches "$balloon_text" "$GREETING" || e2e_fail "the first-run balloon reads '$balloon_text'"
ocr_matches "$balloon_text" "Lumenharbor" || e2e_fail "the balloon has no title: '$balloon_text'"
icon_wait "$E2E_UI_DEADLINE_S"
[[ $(icon_colour) == grey ]] || e2e_fail "the icon is not the grey one at start ($(icon_colour))"
[[ $(player_stored_uid) == "$uid" ]] \
  || e2e_fail "stored UID '$(player_stored_uid)' is not the logged '$uid'"
grep -q '^curdir=' "$(player_settings_file)" && e2e_fail "a start alone wrote curdir"
expect_window_never_shown
# The player draws nothing with OpenGL: no GL driver in its memory (Mesa's
# software driver alone is about 50 MB resident).
gl_maps=$(grep -oE '[^/ ]*(dri\.so|libGLX_mesa|libLLVM)[^ ]*' "/proc/$PLAYER_PID/maps" | sort -u | tr '\n' ' ')
[[ -z $gl_maps ]] || e2e_fail "the player loaded a GL driver: $gl_maps"

e2e_step "a click on the balloon closes it"
balloon_close "$balloon"

e2e_step "the context menu"
menu_open
expect_menu_entries
xdotool key Escape
e2e_wait "$E2E_UI_DEADLINE_S" "the menu to close" _x_has_no_window_of_type POPUP_MENU

e2e_step "a second start while the first runs: status 0 at once, nothing shown"
lines_before=$(trace_mark)
second_out="$RIG_DIR/second-start.txt"
started=$(date +%s%N)
env HOME="$E2E_HOME" XDG_CONFIG_HOME="$E2E_HOME/.config" \
  timeout -s KILL "$E2E_EXIT_DEADLINE_S" "$E2E_PLAYER" >"$second_out" 2>&1
status=$?
took=$(e2e_seconds_since "$started")
((status == 0)) || e2e_fail "a second start ended with status $status (output: $(head -c 400 "$second_out"))"
[[ -s $second_out ]] && e2e_fail "a second start wrote: $(head -c 400 "$second_out")"
e2e_log "   second start refused in ${took} s"
player_alive || e2e_fail "the first player died when a second one started"
icon_embedded || e2e_fail "the first player's icon left the tray"
(($(trace_mark) == lines_before)) || e2e_fail "the first player reacted to the second start"

e2e_step "About box: in the middle of the screen; closing it leaves the player running"
menu_choose About
box=$(x_wait_window_of_type "$E2E_UI_DEADLINE_S" DIALOG)
x_wait_centred "$E2E_UI_DEADLINE_S" "$box" "the About box"
about_text=$(ocr_text "$(shot_window "$box" about)")
ocr_matches "$about_text" 'Quillmark' || e2e_fail "the About box reads '$about_text'"
ocr_matches "$about_text" 'v\.?1\.?03' || e2e_fail "the About box shows no v.1.03: '$about_text'"
trace_wait "$E2E_UI_DEADLINE_S" "showAbout"
box_close "$box"
e2e_wait "$E2E_UI_DEADLINE_S" "the About box to close" _x_has_no_window_of_type DIALOG
sleep 1
player_alive || e2e_fail "closing the About box ended the player"
icon_embedded || e2e_fail "the icon left the tray when the About box closed"

e2e_step "Quit exits 0"
quit_player
trace_expect_in_order "showAbout" "quitApp"

e2e_step "second start of the same user: same identifier, no balloon"
player_start again
[[ $(expect_normal_start) == "$uid" ]] || e2e_fail "the second start logged another identifier: $(uid_line)"
icon_wait "$E2E_UI_DEADLINE_S"
sleep 2
[[ -z $(x_windows_of_type TOOLTIP) ]] || e2e_fail "a second start shows a balloon"
[[ $(player_stored_uid) == "$uid" ]] || e2e_fail "the stored identifier changed to '$(player_stored_uid)'"

e2e_step "kill -9, then a new start works"
player_kill9
player_start after-kill
[[ $(expect_normal_start) == "$uid" ]] || e2e_fail "the start after kill -9 logged another identifier"
icon_wait "$E2E_UI_DEADLINE_S"
quit_player

e2e_step "no sound server: one box, status 86, no tray icon"
e2e_user nosound
player_start nosound PULSE_SERVER="unix:$RIG_DIR/no-sound-server/native"
box=$(x_wait_window_of_type "$E2E_START_DEADLINE_S" DIALOG)
x_wait_centred "$E2E_UI_DEADLINE_S" "$box" "the no-sound box"
box_text=$(ocr_text "$(shot_window "$box" no-sound-box)")
ocr_matches "$box_text" "Can.?t initiali[sz]e BASS" || e2e_fail "the box reads '$box_text'"
sleep 1
(($(x_windows_of_type DIALOG | grep -c .) == 1)) \
  || e2e_fail "expected exactly one box, found $(x_windows_of_type DIALOG | grep -c .)"
icon_embedded && e2e_fail "an icon is in the tray although the sound could not start"
trace_has_init_line=$(trace_count "Very strange init bug")
((trace_has_init_line == 0)) || e2e_fail "start-up went on past the failed sound start"
trace_expect_in_order "Cheking BASS version"
box_close "$box"
player_wait_exit "$E2E_EXIT_DEADLINE_S"
((PLAYER_STATUS == 86)) || e2e_fail "with no sound server the status is $PLAYER_STATUS, not 86"
[[ -z $(player_stored_uid) ]] || e2e_fail "settings were written although start-up failed"

e2e_pass
