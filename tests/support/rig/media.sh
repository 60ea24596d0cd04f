# Test files the rig makes with ffmpeg: MP3 and Ogg tones, and files whose
# sound starts at a known moment. Sourced by rig.sh.

# rig_make_mp3 FILE SECONDS [BITRATE]: a 440 Hz MP3 (44.1 kHz stereo, no
# ID3 or Xing header, as a radio stream carries it).
rig_make_mp3() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "sine=frequency=440:sample_rate=$RIG_SAMPLE_RATE" -t "$2" -ac 2 \
    -c:a libmp3lame -b:a "${3:-128k}" -write_xing 0 -id3v2_version 0 -f mp3 "$1"
}

# rig_make_ogg FILE SECONDS: a 440 Hz Ogg Vorbis file with artist/title.
rig_make_ogg() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "sine=frequency=440:sample_rate=$RIG_SAMPLE_RATE" -t "$2" -ac 2 \
    -c:a libvorbis -q:a 4 -metadata artist="Fault Artist" -metadata title="Fault Title" \
    -f ogg "$1"
}

# rig_make_marked_mp3 FILE: 3 s of silence, then 2 s of a 440 Hz tone.
rig_make_marked_mp3() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "aevalsrc=exprs='if(gte(t,3),0.25*sin(2*PI*440*t),0)':s=$RIG_SAMPLE_RATE" -t 5 -ac 2 \
    -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 "$1"
}

# rig_make_marked_chain FILE: chained Ogg Vorbis, a 3 s silent link
# (title "Silence Link") followed by a 2 s 440 Hz link (title "Tone Link").
rig_make_marked_chain() {
  local silent="$1.silent.ogg" tone="$1.tone.ogg"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "anullsrc=r=$RIG_SAMPLE_RATE:cl=stereo" \
    -t 3 -c:a libvorbis -q:a 4 -metadata title="Silence Link" -f ogg "$silent" || return 1
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "sine=frequency=440:sample_rate=$RIG_SAMPLE_RATE" -t 2 -ac 2 \
    -c:a libvorbis -q:a 4 -metadata title="Tone Link" -f ogg "$tone" || return 1
  cat "$silent" "$tone" >"$1"
  rm -f "$silent" "$tone"
}
