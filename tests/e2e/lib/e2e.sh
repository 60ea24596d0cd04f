# shellcheck shell=bash source-path=SCRIPTDIR
# Helpers for driving the real player as a person would: start it on the
# rig's virtual desktop, read its trace, find and click its tray icon, read
# tooltips, menus and boxes from screenshots.
#
#   source tests/e2e/lib/e2e.sh
#   e2e_begin /path/to/lumenharbor      # rig_init, artifacts on failure
#   e2e_listening_desk                  # sound server, desktop, station, ping server
#   e2e_user alice                      # a fresh HOME / XDG_CONFIG_HOME
#   start_player first 127.0.0.1        # ready, icon in the tray; trace in $PLAYER_TRACE
#   icon_click 1
#   trace_wait 20 "on_PlaybackStarts"
#   ...
#   e2e_pass
#
# Every wait has a deadline; a missed one ends the test with "FAIL: ...".
# On failure the rig's logs, the traces and the screenshots are copied to
# $E2E_ARTIFACT_DIR (when set) before the rig stops.
#
# The helpers live in tests/e2e/lib/e2e/, one file per topic:
#   course.sh        log, fail and pass, waits, requirements, own network
#   player.sh        starting and ending the player, its trace
#   screen.sh        windows, tray icon, tooltips, menu, boxes, OCR, screenshots
#   station_side.sh  the ping server and station relays
#   sound.sh         the recording judged: onsets, tones, silences, spans
#   footprint.sh     threads, open files and memory of the player

E2E_LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../../support/rig.sh
source "$E2E_LIB_DIR/../../support/rig.sh"

# Sanitizer builds start and stop several times slower: deadlines are sized
# for them, and a healthy run never waits them out.
E2E_START_DEADLINE_S=${E2E_START_DEADLINE_S:-30}
E2E_EXIT_DEADLINE_S=${E2E_EXIT_DEADLINE_S:-15}
E2E_UI_DEADLINE_S=${E2E_UI_DEADLINE_S:-10}

# One file per topic, in tests/e2e/lib/e2e/.
# shellcheck source=e2e/course.sh
source "$E2E_LIB_DIR/e2e/course.sh"
# shellcheck source=e2e/player.sh
source "$E2E_LIB_DIR/e2e/player.sh"
# shellcheck source=e2e/screen.sh
source "$E2E_LIB_DIR/e2e/screen.sh"
# shellcheck source=e2e/station_side.sh
source "$E2E_LIB_DIR/e2e/station_side.sh"
# shellcheck source=e2e/sound.sh
source "$E2E_LIB_DIR/e2e/sound.sh"
# shellcheck source=e2e/footprint.sh
source "$E2E_LIB_DIR/e2e/footprint.sh"
