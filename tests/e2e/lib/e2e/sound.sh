# What the player plays, judged from the rig's recording: onsets, whole
# tones, silence, and sound and silence spans. Sourced by e2e.sh.

# The recording analyses run at a lower priority, so that they never starve
# the player they listen to. A script may lift it where nothing plays that
# is judged (on a busy machine niced analyses wait their turn for long).
E2E_ANALYSIS_NICENESS=10

# Gaps in a tone up to this long are passed over (listed as passed_gaps, not
# judged): 0 judges every gap. A test sets it where the sound server itself
# may drop a cycle (PipeWire under load).
E2E_TONE_PASSED_GAP_S=0
# 1: clicks in a tone are listed but not judged, where the sound server's own
# graph can glitch and the test judges the player's part another way.
E2E_TONE_PASS_CLICKS=0

# e2e_analyze ARGS...: the rig's recording analysis.
e2e_analyze() {
  nice -n "$E2E_ANALYSIS_NICENESS" python3 "$RIG_SUPPORT_DIR/audio_analysis.py" "$@"
}

# _tone_report FILE START END: the tone analysis of bytes START to END, with
# gaps up to E2E_TONE_PASSED_GAP_S (and clicks, with E2E_TONE_PASS_CLICKS)
# passed over.
_tone_report() {
  local passes=(--pass-gaps-up-to "$E2E_TONE_PASSED_GAP_S")
  ((E2E_TONE_PASS_CLICKS)) && passes+=(--pass-clicks)
  e2e_analyze tone "$1" "${passes[@]}" --start-byte "$2" --end-byte "$3"
}

# sound_wait_onset SECONDS FILE MARK: wait until the recording holds sound
# after byte MARK; prints the seconds from MARK to the first audible sample.
_sound_after() { [[ $(e2e_analyze onset "$1" --start-byte "$2") != none ]]; }
sound_wait_onset() {
  e2e_wait "$1" "sound in the recording" _sound_after "$2" "$3"
  e2e_analyze onset "$2" --start-byte "$3"
}

# sound_expect_tone FILE SECONDS WHAT: record SECONDS more and require that
# span to be a whole 440 Hz tone (right pitch, no gap, no click).
sound_expect_tone() {
  local start
  start=$(rig_record_mark "$1")
  sleep "$2"
  sound_expect_tone_since "$1" "$start" "$3"
}

# sound_expect_tone_since FILE MARK WHAT: from byte MARK up to now the
# recording is a whole 440 Hz tone.
sound_expect_tone_since() {
  local report
  report=$(_tone_report "$1" "$2" "$(rig_record_mark "$1")")
  e2e_log "   tone ($3): $report"
  grep -q '"whole": true' <<<"$report" || e2e_fail "$3: the 440 Hz tone is not heard whole"
}

# sound_expect_silence FILE SECONDS WHAT: record SECONDS more, all silent.
sound_expect_silence() {
  local file=$1 seconds=$2 what=$3 start onset
  start=$(rig_record_mark "$file")
  sleep "$seconds"
  onset=$(e2e_analyze onset "$file" --start-byte "$start")
  [[ $onset == none ]] || e2e_fail "$what: sound $onset s into a span that must be silent"
}

# A silence up to this long is a dropout, not the sound going away: it does
# not end the lasting sound (settled_s); tone checks catch dropouts.
E2E_DROPOUT_S=0.1

# sound_spans FILE MARK [END]: sound and silence from byte MARK (to END or
# now), judged against an absolute level: JSON with span_s, onset_s,
# settled_s, longest_gap_s, silent_end_s, sound_s (see sound_spans.py).
sound_spans() {
  nice -n "$E2E_ANALYSIS_NICENESS" python3 "$E2E_LIB_DIR/sound_spans.py" "$1" --start-byte "$2" \
    ${3:+--end-byte "$3"} --bridge "$E2E_DROPOUT_S"
}

# sound_watch FILE MARK SECONDS: let the recording run until SECONDS after
# byte MARK, then print sound_spans over that window.
sound_watch() {
  local end
  end=$(sound_byte_after "$2" "$3")
  e2e_wait "$(($3 + 10))" "the recording to reach ${3}s after its mark" \
    _record_reached "$1" "$end"
  sound_spans "$1" "$2" "$end"
}

_record_reached() { (($(rig_record_mark "$1") >= $2)); }

# sound_byte_after MARK SECONDS: the recording's byte SECONDS (a decimal)
# after byte MARK, on a frame boundary.
sound_byte_after() {
  python3 "$E2E_LIB_DIR/byte_after.py" "$1" "$2" "$RIG_SAMPLE_RATE"
}

# sound_check_tone FILE SECONDS WHAT: as sound_expect_tone, but a tone that
# is not whole is noted as unmet (e2e_unmet) and the test goes on to measure
# what follows.
sound_check_tone() {
  local start report
  start=$(rig_record_mark "$1")
  e2e_wait "$(($2 + 10))" "${2}s of recording" _record_reached "$1" "$(sound_byte_after "$start" "$2")"
  report=$(_tone_report "$1" "$start" "$(sound_byte_after "$start" "$2")")
  e2e_log "   tone ($3): $report"
  [[ $(json_field "$report" whole) == True ]] || e2e_unmet "$3: the 440 Hz tone is not heard whole"
}
