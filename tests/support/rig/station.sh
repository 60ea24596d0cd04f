# The rig's station: Icecast2 on loopback, its sources (MP3 and Ogg tones,
# a chord, chained Ogg), and titles set through its admin API. Sourced by
# rig.sh.

RIG_STATION_HOST=127.0.0.1
RIG_STATION_PORT=${RIG_STATION_PORT:-8000}  # override only to run beside another station
RIG_CHAIN_LINK_SECONDS=${RIG_CHAIN_LINK_SECONDS:-3}

_rig_random_secret() {
  od -An -N12 -tx1 /dev/urandom | tr -d ' \n'
}

_rig_station_env_file() { echo "$RIG_DIR/station/env"; }

_rig_station_load() {
  if [[ -z ${RIG_STATION_ADMIN_PASS:-} && -r $(_rig_station_env_file) ]]; then
    # shellcheck disable=SC1090
    source "$(_rig_station_env_file)"
  fi
  if [[ -z ${RIG_STATION_ADMIN_PASS:-} ]]; then
    rig_log "no station: rig_station_start first"
    return 1
  fi
}

_rig_urlencode() {
  python3 "$RIG_SUPPORT_DIR/url_quote.py" "$1"
}

_rig_station_admin() {
  # _rig_station_admin PATH_AND_QUERY: GET an admin page, print the body.
  curl -sf -m 5 --noproxy '*' -u "$RIG_STATION_ADMIN_USER:$RIG_STATION_ADMIN_PASS" \
    "$RIG_STATION_URL/admin/$1"
}

# rig_station_start: Icecast2 on 127.0.0.1:8000 with a fresh config and
# passwords, then the sources for /256 (MP3 256k, 440 Hz) and /ogg (Ogg
# Vorbis with artist/title comments). RIG_SIGNAL=chord feeds /256 a soft
# chord progression instead of the test tone (for the demo).
rig_station_start() {
  local dir="$RIG_DIR/station"
  mkdir -p "$dir/log"
  if curl -s -m 1 --noproxy '*' -o /dev/null "http://$RIG_STATION_HOST:$RIG_STATION_PORT/"; then
    rig_log "something already listens on $RIG_STATION_HOST:$RIG_STATION_PORT"
    return 1
  fi
  local source_pass admin_pass owner=""
  source_pass=$(_rig_random_secret)
  admin_pass=$(_rig_random_secret)
  if ((EUID == 0)); then
    # Icecast refuses to run as root unless it may drop to its own user.
    owner="<changeowner><user>icecast2</user><group>icecast</group></changeowner>"
    chown icecast2:icecast "$dir/log"
  fi
  (
    umask 077
    cat >"$dir/icecast.xml" <<EOF
<icecast>
  <location>Lumenharbor test rig</location>
  <admin>rig@localhost</admin>
  <hostname>$RIG_STATION_HOST</hostname>
  <limits>
    <clients>64</clients>
    <sources>8</sources>
    <queue-size>524288</queue-size>
    <client-timeout>30</client-timeout>
    <header-timeout>15</header-timeout>
    <source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect>
    <burst-size>65535</burst-size>
  </limits>
  <authentication>
    <source-password>$source_pass</source-password>
    <relay-password>$source_pass</relay-password>
    <admin-user>admin</admin-user>
    <admin-password>$admin_pass</admin-password>
  </authentication>
  <listen-socket>
    <port>$RIG_STATION_PORT</port>
    <bind-address>$RIG_STATION_HOST</bind-address>
  </listen-socket>
  <fileserve>1</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir>
    <logdir>$dir/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging>
    <accesslog>access.log</accesslog>
    <errorlog>error.log</errorlog>
    <loglevel>3</loglevel>
  </logging>
  <security>
    <chroot>0</chroot>
    $owner
  </security>
</icecast>
EOF
    cat >"$dir/env" <<EOF
RIG_STATION_URL=http://$RIG_STATION_HOST:$RIG_STATION_PORT
RIG_STATION_SOURCE_PASS=$source_pass
RIG_STATION_ADMIN_USER=admin
RIG_STATION_ADMIN_PASS=$admin_pass
EOF
  )
  # shellcheck disable=SC1090
  source "$dir/env"
  export RIG_STATION_URL RIG_STATION_ADMIN_USER RIG_STATION_ADMIN_PASS RIG_STATION_SOURCE_PASS
  _rig_icecast_start "$dir/icecast.xml" || return 1
  rig_station_source_start /256 || return 1
  rig_station_source_start /ogg
}

_rig_icecast_answers() { curl -sf -m 1 --noproxy '*' -o /dev/null "$RIG_STATION_URL/status-json.xsl"; }
# The process itself, not its group: a fresh one may not have its own
# group yet. A zombie counts as gone.
_rig_icecast_answers_or_gone() {
  local state
  _rig_icecast_answers && return 0
  state=$(ps -o stat= -p "$RIG_LAST_PID" 2>/dev/null) || return 0
  [[ -z $state || $state == Z* ]]
}

# _rig_icecast_start CONFIG: Icecast2 until it answers. Debian's icecast2
# 2.4.4 now and then dies of a segmentation fault while it starts (about 1
# start in 240 here, before it listens); such a start is told in the log and
# made again, at most RIG_ICECAST_STARTS times in all. A server that dies
# after it answered is the test's business, not this one's.
RIG_ICECAST_STARTS=3
_rig_icecast_start() {
  local attempt status
  for ((attempt = 1; attempt <= RIG_ICECAST_STARTS; attempt++)); do
    rig_spawn icecast icecast2 -c "$1" || return 1
    rig_wait_until "$RIG_START_DEADLINE_S" "Icecast on port $RIG_STATION_PORT" _rig_icecast_answers_or_gone \
      || return 1
    _rig_icecast_answers && return 0
    wait "$RIG_LAST_PID"
    status=$?
    rm -f "$RIG_DIR/pids/icecast.pid"
    rig_log "Icecast died while it started (status $status, start $attempt of $RIG_ICECAST_STARTS)"
  done
  return 1
}

_rig_station_mount_down() { ! rig_station_mount_up "$1"; }

# rig_station_mount_up MOUNT: true while Icecast lists MOUNT as a live source.
rig_station_mount_up() {
  _rig_station_load || return 1
  _rig_station_admin listmounts | grep -qF "mount=\"$1\""
}

_rig_source_name() {
  local m=${1#/}
  echo "source-${m//\//_}"
}

_rig_source_kind_for() {
  case $1 in
    /256) [[ ${RIG_SIGNAL:-tone} == chord ]] && echo mp3-chord || echo mp3-tone ;;
    /ogg) echo ogg-tone ;;
    /chain) echo ogg-chain ;;
    /chain-format) echo ogg-chain-format ;;
    *) echo mp3-tone ;;
  esac
}

# A soft major/minor progression (C, Am, F, G), four seconds a chord, each
# chord faded in and out so the changes never click.
_RIG_CHORD_EXPR='st(0,mod(floor(t/4),4));
st(1,if(eq(ld(0),0),261.63,if(eq(ld(0),1),220.00,if(eq(ld(0),2),174.61,196.00))));
st(2,if(eq(ld(0),0),329.63,if(eq(ld(0),1),261.63,if(eq(ld(0),2),220.00,246.94))));
st(3,if(eq(ld(0),0),392.00,if(eq(ld(0),1),329.63,if(eq(ld(0),2),261.63,293.66))));
st(4,0.5-0.5*cos(2*PI*mod(t,4)/4));
ld(4)*(0.10*sin(2*PI*ld(1)*t)+0.08*sin(2*PI*ld(2)*t)+0.07*sin(2*PI*ld(3)*t))'

_rig_make_chain_links() {
  # _rig_make_chain_links KIND DIR: write the link files, print their paths.
  local kind=$1 dir=$2 i rate channels title
  mkdir -p "$dir"
  for i in 1 2 3 4; do
    rate=$RIG_SAMPLE_RATE
    channels=2
    title="Chain Link $i"
    if [[ $kind == ogg-chain-format ]] && ((i % 2 == 0)); then
      rate=22050
      channels=1
    fi
    [[ $kind == ogg-chain-format ]] && title="Format Link $i ($rate Hz, $channels ch)"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
      -i "sine=frequency=440:sample_rate=$rate" -t "$RIG_CHAIN_LINK_SECONDS" \
      -ac "$channels" -ar "$rate" -c:a libvorbis -q:a 4 \
      -metadata artist="Rig Chain" -metadata title="$title" \
      -f ogg "$dir/link$i.ogg" || return 1
    echo "$dir/link$i.ogg"
  done
}

# rig_station_source_start MOUNT [KIND]: start a source for MOUNT and wait
# until Icecast lists it. KIND (default chosen from MOUNT):
#   mp3-tone          MP3 256 kbit/s 44.1 kHz stereo, a 440 Hz sine
#   mp3-chord         the same format, a soft chord progression
#   ogg-tone          Ogg Vorbis 44.1 kHz stereo 440 Hz, artist "Rig Artist",
#                     title "Rig Ogg Tone"
#   ogg-chain         chained Ogg Vorbis, a new link (title "Chain Link N")
#                     every RIG_CHAIN_LINK_SECONDS
#   ogg-chain-format  chained Ogg whose even links are 22050 Hz mono
rig_station_source_start() {
  local mount=$1 kind=${2:-}
  _rig_station_load || return 1
  [[ -n $kind ]] || kind=$(_rig_source_kind_for "$mount")
  local name target
  name=$(_rig_source_name "$mount")
  target="icecast://source:$RIG_STATION_SOURCE_PASS@$RIG_STATION_HOST:$RIG_STATION_PORT$mount"
  local ff=(ffmpeg -nostdin -hide_banner -loglevel error -re)
  case $kind in
    mp3-tone)
      rig_spawn "$name" "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=$RIG_SAMPLE_RATE" \
        -ac 2 -ar $RIG_SAMPLE_RATE -c:a libmp3lame -b:a 256k -f mp3 -content_type audio/mpeg \
        -ice_name "Lumenharbor rig tone" "$target" ;;
    mp3-chord)
      rig_spawn "$name" "${ff[@]}" -f lavfi -i "aevalsrc=exprs='${_RIG_CHORD_EXPR//$'\n'/}':s=$RIG_SAMPLE_RATE" \
        -ac 2 -ar $RIG_SAMPLE_RATE -c:a libmp3lame -b:a 256k -f mp3 -content_type audio/mpeg \
        -ice_name "Lumenharbor rig" "$target" ;;
    ogg-tone)
      rig_spawn "$name" "${ff[@]}" -f lavfi -i "sine=frequency=440:sample_rate=$RIG_SAMPLE_RATE" \
        -ac 2 -ar $RIG_SAMPLE_RATE -c:a libvorbis -q:a 5 \
        -metadata artist="Rig Artist" -metadata title="Rig Ogg Tone" \
        -f ogg -content_type application/ogg "$target" ;;
    ogg-chain | ogg-chain-format)
      local links
      links=$(_rig_make_chain_links "$kind" "$RIG_DIR/station/$name") || return 1
      # shellcheck disable=SC2086
      rig_spawn "$name" python3 "$RIG_SUPPORT_DIR/ogg_chain_source.py" \
        --host "$RIG_STATION_HOST" --port "$RIG_STATION_PORT" --mount "$mount" \
        --password-env RIG_STATION_SOURCE_PASS $links ;;
    *)
      rig_log "unknown source kind $kind"
      return 1 ;;
  esac
  rig_wait_until "$RIG_START_DEADLINE_S" "mount $mount" rig_station_mount_up "$mount"
}

# rig_station_source_stop MOUNT: stop MOUNT's source (listeners lose the
# stream, as when a station breaks down) and wait until the mount is gone.
rig_station_source_stop() {
  local mount=$1
  _rig_station_load || return 1
  rig_stop "$(_rig_source_name "$mount")"
  rig_wait_until "$RIG_START_DEADLINE_S" "mount $mount to go away" _rig_station_mount_down "$mount"
}

# rig_station_set_title MOUNT TITLE: change the ICY StreamTitle of MOUNT
# through Icecast's admin API. TITLE's bytes pass unchanged (quotes,
# semicolons and non-ASCII included).
rig_station_set_title() {
  local mount=$1 title=$2 answer
  _rig_station_load || return 1
  answer=$(_rig_station_admin "metadata?mount=$(_rig_urlencode "$mount")&mode=updinfo&song=$(_rig_urlencode "$title")") || {
    rig_log "title update for $mount failed"
    return 1
  }
  if [[ $answer != *"Metadata update successful"* ]]; then
    rig_log "title update for $mount refused: $answer"
    return 1
  fi
}

# rig_station_title_cycle MOUNT SECONDS TITLE...: in the background, set
# MOUNT's title to each TITLE in turn, one every SECONDS, round and round.
rig_station_title_cycle() {
  local mount=$1 period=$2
  shift 2
  rig_spawn "titles-$(_rig_source_name "$mount")" bash -c '
    source "$1"; mount=$2; period=$3; shift 3
    while true; do
      for title in "$@"; do
        rig_station_set_title "$mount" "$title" || true
        sleep "$period"
      done
    done' _ "$RIG_SUPPORT_DIR/rig.sh" "$mount" "$period" "$@"
}
