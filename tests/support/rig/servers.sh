# Real servers beside the station, none of them written here: the station's
# sources in other formats (MP3 at 48 kHz, AAC, Ogg Opus, Ogg FLAC, a
# captured Ogg file fed live), nginx (a chunked proxy of the station, a
# redirect chain, playlists, a file under a wrong Content-Type) and MPD
# playing a tone file through its httpd outputs. All on loopback, each with
# its own config in $RIG_DIR. Sourced by rig.sh.

RIG_SERVERS_TONE_HZ=440
RIG_SERVERS_TONE_SECONDS=60 # MPD repeats its file; nginx's file outlasts a case

# rig_servers_source_start MOUNT KIND [FILE]: a station source in a format
# the rig's own kinds (rig_station_source_start) do not cover, fed by
# ffmpeg in real time; waits until Icecast lists MOUNT. KIND:
#   mp3-48k    MP3 256 kbit/s 48 kHz stereo, 440 Hz
#   aac        AAC-LC in ADTS 128 kbit/s 44.1 kHz stereo (audio/aac), 440 Hz
#   opus       Ogg Opus 128 kbit/s, 440 Hz, title "Rig Opus Tone"
#   flac       Ogg FLAC 44.1 kHz 16 bit stereo, 440 Hz, title "Rig FLAC Tone"
#   ogg-file   FILE's Ogg pages (Vorbis or Opus, chained or not) as they are,
#              round and round, paced in real time (ogg_chain_source.py)
# rig_station_source_stop MOUNT stops it.
rig_servers_source_start() {
  local mount=$1 kind=$2 file=${3:-}
  _rig_station_load || return 1
  local name target sine
  name=$(_rig_source_name "$mount")
  target="icecast://source:$RIG_STATION_SOURCE_PASS@$RIG_STATION_HOST:$RIG_STATION_PORT$mount"
  sine="sine=frequency=$RIG_SERVERS_TONE_HZ:sample_rate"
  local ff=(ffmpeg -nostdin -hide_banner -loglevel error -re)
  case $kind in
    mp3-48k)
      rig_spawn "$name" "${ff[@]}" -f lavfi -i "$sine=48000" -ac 2 -ar 48000 \
        -c:a libmp3lame -b:a 256k -f mp3 -content_type audio/mpeg -ice_name "Rig 48 kHz" "$target" ;;
    aac)
      rig_spawn "$name" "${ff[@]}" -f lavfi -i "$sine=$RIG_SAMPLE_RATE" -ac 2 -ar $RIG_SAMPLE_RATE \
        -c:a aac -b:a 128k -f adts -content_type audio/aac -ice_name "Rig AAC" "$target" ;;
    opus)
      rig_spawn "$name" "${ff[@]}" -f lavfi -i "$sine=48000" -ac 2 -ar 48000 \
        -c:a libopus -b:a 128k -metadata artist="Rig Artist" -metadata title="Rig Opus Tone" \
        -f ogg -content_type audio/ogg "$target" ;;
    flac)
      rig_spawn "$name" "${ff[@]}" -f lavfi -i "$sine=$RIG_SAMPLE_RATE" -ac 2 -ar $RIG_SAMPLE_RATE \
        -sample_fmt s16 -c:a flac -metadata artist="Rig Artist" -metadata title="Rig FLAC Tone" \
        -f ogg -content_type audio/ogg "$target" ;;
    ogg-file)
      rig_spawn "$name" python3 "$RIG_SUPPORT_DIR/ogg_chain_source.py" \
        --host "$RIG_STATION_HOST" --port "$RIG_STATION_PORT" --mount "$mount" \
        --password-env RIG_STATION_SOURCE_PASS "$file" ;;
    *)
      rig_log "unknown server source kind $kind"
      return 1 ;;
  esac
  rig_wait_until "$RIG_START_DEADLINE_S" "mount $mount" rig_station_mount_up "$mount"
}

# rig_make_tagged_tone FILE SECONDS ARTIST TITLE: a 440 Hz FLAC file (44.1
# kHz 16 bit stereo) with artist and title tags.
rig_make_tagged_tone() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "sine=frequency=$RIG_SERVERS_TONE_HZ:sample_rate=$RIG_SAMPLE_RATE" -t "$2" -ac 2 \
    -sample_fmt s16 -c:a flac -metadata artist="$3" -metadata title="$4" "$1"
}

_rig_nginx_chunked() {
  # True when nginx answers the station's proxy with a chunked body (curl
  # ends by its time limit: the body never ends).
  local head
  head=$(curl -sv --http1.1 -m 2 --noproxy '*' -o /dev/null "$RIG_NGINX_URL/chunked/256" 2>&1)
  grep -qi '^< transfer-encoding: chunked' <<<"$head"
}

# rig_nginx_start: nginx on a free loopback port with a prefix in
# $RIG_DIR/nginx (no state outside it). Exports RIG_NGINX_URL. Paths:
#   /chunked/MOUNT          the station's MOUNT proxied over HTTP/1.1 without
#                           buffering: a chunked body (checked here)
#   /redirect/first         301 to /redirect/second, which is a 302 to /256
#   /playlist/tone.m3u      M3U (audio/x-mpegurl) naming the station's /256
#   /playlist/tone.pls      PLS (audio/x-scpls) naming the same
#   /wrong-type/tone.mp3    an MP3 file (no ID3 tag) sent as audio/aacp
#   /files/NAME             files given as NAME=PATH arguments, typed by
#                           their extension (.opus/.ogg: audio/ogg)
# Needs the station (rig_station_start) for the proxy, redirect and lists.
rig_nginx_start() {
  local dir="$RIG_DIR/nginx" port pair
  _rig_station_load || return 1
  mkdir -p "$dir/www/playlist" "$dir/www/wrong-type" "$dir/www/files" "$dir/temp" "$dir/logs"
  port=$(rig_free_port) || return 1
  rig_make_mp3 "$dir/www/wrong-type/tone.mp3" "$RIG_SERVERS_TONE_SECONDS" 256k || return 1
  printf '#EXTM3U\n#EXTINF:-1,Rig station\n%s/256\n' "$RIG_STATION_URL" >"$dir/www/playlist/tone.m3u"
  printf '[playlist]\nNumberOfEntries=1\nFile1=%s/256\nTitle1=Rig station\nLength1=-1\nVersion=2\n' \
    "$RIG_STATION_URL" >"$dir/www/playlist/tone.pls"
  for pair in "$@"; do
    cp "${pair#*=}" "$dir/www/files/${pair%%=*}" || return 1
  done
  # The workers run as nobody when nginx starts as root: they read www only.
  chmod -R a+rX "$dir/www"
  chmod 0777 "$dir/temp"
  cat >"$dir/nginx.conf" <<EOF
daemon off;
master_process on;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/logs/error.log info;
events { worker_connections 64; }
http {
  access_log $dir/logs/access.log;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  sendfile off;
  gzip off;
  types {
    audio/ogg ogg opus oga;
    audio/flac flac;
    audio/mpeg mp3;
    audio/x-mpegurl m3u;
    audio/x-scpls pls;
  }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    server_name localhost;
    root $dir/www;
    location /chunked/ {
      proxy_pass $RIG_STATION_URL/;
      proxy_http_version 1.1;
      proxy_buffering off;
      proxy_read_timeout 30s;
      chunked_transfer_encoding on;
    }
    location = /redirect/first { return 301 /redirect/second; }
    location = /redirect/second { return 302 $RIG_STATION_URL/256; }
    location /wrong-type/ {
      types { }
      default_type audio/aacp;
    }
  }
}
EOF
  rig_spawn nginx nginx -e "$dir/logs/error.log" -p "$dir" -c "$dir/nginx.conf" || return 1
  export RIG_NGINX_URL="http://127.0.0.1:$port"
  rig_wait_until "$RIG_START_DEADLINE_S" "nginx on port $port" \
    curl -sf -m 1 --noproxy '*' -o /dev/null "$RIG_NGINX_URL/playlist/tone.m3u" || return 1
  rig_wait_until "$RIG_START_DEADLINE_S" "a chunked body from nginx's proxy of the station" _rig_nginx_chunked
}

_rig_mpd_command() {
  # _rig_mpd_command LINE...: send MPD's protocol lines, true when every
  # one was answered OK. Output: MPD's answers.
  local line answer
  exec {mpd_fd}<>"/dev/tcp/127.0.0.1/$RIG_MPD_PORT" || return 1
  IFS= read -r -t 2 -u "$mpd_fd" answer || { exec {mpd_fd}>&-; return 1; }
  for line in "$@"; do
    printf '%s\n' "$line" >&"$mpd_fd"
    while IFS= read -r -t 5 -u "$mpd_fd" answer; do
      echo "$answer"
      [[ $answer == OK ]] && break
      [[ $answer == ACK* ]] && { exec {mpd_fd}>&-; return 1; }
    done
    [[ $answer == OK ]] || { exec {mpd_fd}>&-; return 1; }
  done
  printf 'close\n' >&"$mpd_fd"
  exec {mpd_fd}>&-
}

_rig_http_ok() {
  # True when URL answers 200 (an endless body is cut after a second).
  [[ $(curl -s -m 1 --noproxy '*' -o /dev/null -w '%{http_code}' "$1") == 200 ]]
}

_rig_mpd_playing() {
  _rig_mpd_command status | grep -qx 'state: play'
}

# rig_mpd_start: MPD with its own config, database and music folder in
# $RIG_DIR/mpd, its control port and two httpd outputs on free loopback
# ports, playing a 440 Hz FLAC file (artist "MPD Artist", title "MPD
# Tone") round and round. Exports RIG_MPD_LAME_URL (MP3 256 kbit/s 44.1
# kHz, ICY titles from the file's tags) and RIG_MPD_VORBIS_URL (Ogg Vorbis,
# the tags as comments).
rig_mpd_start() {
  local dir="$RIG_DIR/mpd" lame_port vorbis_port
  mkdir -p "$dir/music" "$dir/playlists"
  rig_make_tagged_tone "$dir/music/tone.flac" "$RIG_SERVERS_TONE_SECONDS" "MPD Artist" "MPD Tone" || return 1
  RIG_MPD_PORT=$(rig_free_port) || return 1
  lame_port=$(rig_free_port) || return 1
  vorbis_port=$(rig_free_port) || return 1
  cat >"$dir/mpd.conf" <<EOF
music_directory "$dir/music"
playlist_directory "$dir/playlists"
db_file "$dir/database"
log_file "$dir/log"
bind_to_address "127.0.0.1"
port "$RIG_MPD_PORT"
auto_update "no"
zeroconf_enabled "no"
restore_paused "no"
audio_output {
  type "httpd"
  name "Rig MP3"
  encoder "lame"
  bind_to_address "127.0.0.1"
  port "$lame_port"
  bitrate "256"
  format "44100:16:2"
  max_clients "8"
}
audio_output {
  type "httpd"
  name "Rig Vorbis"
  encoder "vorbis"
  bind_to_address "127.0.0.1"
  port "$vorbis_port"
  bitrate "128"
  format "44100:16:2"
  max_clients "8"
}
EOF
  rig_spawn mpd mpd --no-daemon --stderr "$dir/mpd.conf" || return 1
  export RIG_MPD_PORT
  rig_wait_until "$RIG_START_DEADLINE_S" "MPD on port $RIG_MPD_PORT" _rig_mpd_command ping || return 1
  _rig_mpd_command update >/dev/null || return 1
  rig_wait_until "$RIG_START_DEADLINE_S" "MPD's database to list the tone" \
    _rig_mpd_command clear "add tone.flac" || return 1
  _rig_mpd_command "repeat 1" "play 0" >/dev/null || return 1
  rig_wait_until "$RIG_START_DEADLINE_S" "MPD to play" _rig_mpd_playing || return 1
  export RIG_MPD_LAME_URL="http://127.0.0.1:$lame_port/"
  export RIG_MPD_VORBIS_URL="http://127.0.0.1:$vorbis_port/"
  rig_wait_until "$RIG_START_DEADLINE_S" "MPD's httpd output" \
    _rig_http_ok "$RIG_MPD_LAME_URL"
}
