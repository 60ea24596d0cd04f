#!/usr/bin/env bash
# What the tooltip shows, read from screenshots: "Buffering N%" while a slow
# network fills the buffer, then station titles that are easy to get wrong:
# ampersands (shown once each), markup (shown as characters), ';' and quotes
# (kept whole), and Latin-1 bytes (shown as those letters). The second run
# belongs to a listener whose stored identifier was edited by hand: it is
# used as stored and reaches the ping server percent-encoded.
#
# For the buffering part the player reaches the station through a relay on
# 127.0.0.2:8000 that sends the first bytes of each connection slowly, as a
# poor network would. The titles are read from a second run that connects
# directly, so that each new title arrives within a few seconds.
#
# Usage: titles.sh PATH/TO/lumenharbor
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib/e2e.sh"
e2e_begin "${1:-}"

RELAY_HOST=127.0.0.2
SLOW_BYTES=100000        # about three seconds of the 256 kbit/s stream ...
SLOW_RATE=10000          # ... sent over ten seconds
# Hover once buffering is this far (tenths of a percent): about 13 KB of the
# 160 KB buffer, so that the slow phase has some 8 s left for the hover, the
# tooltip and the screenshot on a busy machine.
HOVER_FROM_PROGRESS=80
STATION_OPEN_S=20
TITLE_CHANGE_S=10

# An identifier edited by hand: the ping carries it percent-encoded.
STORED_UID="stored id&x=1"
STORED_UID_PING="/ping/?ID=stored%20id%26x%3D1&PLATFORM=WIN"

# Title sent by the station | what the tooltip must read (OCR, spaces
# ignored) | what it must not read. The trace shows each title exactly.
TITLE_CASES=(
  "Rock & Roll & Blues|^Rock&Roll&Blues$|&&"
  "Tag <b>Bold</b> End|^Tag<b>Bold</b>End$|"
  "Rock; Roll|^Rock;Roll$|"
  "Don't Stop|^Don.tStop$|"
  $'Caf\xe9 M\xfcller|^Caf.{1,2}M.{1,2}ller$|'
)

# as_utf8 BYTES: Latin-1 bytes as the player shows them (valid UTF-8 stays).
as_utf8() {
  python3 "$E2E_LIB_DIR/as_utf8.py" "$1"
}

# traced_progress MARK: the buffering progress values traced after MARK.
traced_progress() {
  trace_lines | tail -n +"$(($1 + 1))" | sed -n 's/^Buffering progress:  \([0-9]*\)$/\1/p'
}

_progress_reached() {
  traced_progress "$1" | awk -v want="$2" '$1 >= want { found = 1 } END { exit !found }'
}

e2e_listening_desk
relay_start slow-relay "$RELAY_HOST" --slow-bytes "$SLOW_BYTES" --slow-rate "$SLOW_RATE"
IFS='|' read -r first_title _ <<<"${TITLE_CASES[0]}"
rig_station_set_title /256 "$first_title" || e2e_fail "could not set the first title"
e2e_user listener

e2e_step "click over a slow network: the tooltip shows \"Buffering N%\""
start_player slow-network "$RELAY_HOST"
mark=$(trace_mark)
icon_click 1
e2e_wait "$STATION_OPEN_S" "buffering progress $HOVER_FROM_PROGRESS" \
  _progress_reached "$mark" "$HOVER_FROM_PROGRESS"
buffering=$(tooltip_read)
ocr_matches "$buffering" '^Buffering[0-9]{1,2}%$' \
  || e2e_fail "while buffering the tooltip reads '$buffering'"
shown=$(grep -Eo '[0-9]+' <<<"$buffering" | head -n1)
# The percentage shown is one the trace reported, in tenths, divided by ten.
traced_progress "$mark" | awk -v shown="$shown" 'int($1 / 10) == shown { found = 1 } END { exit !found }' \
  || e2e_fail "the tooltip shows $shown% but no traced progress was ${shown}x"
icon_wait_colour "$STATION_OPEN_S" yellow
quit_player

e2e_log "-- titles, on a direct connection, for a listener whose stored identifier needs escaping"
e2e_user hand-edited
mkdir -p "$(dirname "$(player_settings_file)")"
printf '[General]\nUID=%s\n' "$STORED_UID" >"$(player_settings_file)"
start_player titles 127.0.0.1
trace_expect_in_order "RadioUID= \"$STORED_UID\""
[[ -z $(x_windows_of_type TOOLTIP) ]] || e2e_fail "a stored identifier still got the first-run balloon"
mark=$(trace_mark)
icon_click 1
ping_wait "$STATION_OPEN_S" "$STORED_UID_PING" 0
for case in "${TITLE_CASES[@]}"; do
  IFS='|' read -r title shows hides <<<"$case"
  logged=$(as_utf8 "$title")
  e2e_step "title '$logged'"
  if [[ $title != "$first_title" ]]; then
    rig_station_set_title /256 "$title" || e2e_fail "could not set the title '$logged'"
  fi
  trace_wait "$STATION_OPEN_S" "Updating track info:  \"$logged\"" "$mark"
  mark=$(trace_mark)
  text=$(tooltip_wait "$TITLE_CHANGE_S" "$shows")
  if [[ -n $hides ]] && ocr_matches "$text" "$hides"; then
    e2e_fail "for the title '$logged' the tooltip reads '$text'"
  fi
done

e2e_step "Quit exits 0"
quit_player

e2e_pass
