# The station's side of the loopback network: the ping server that
# records the player's pings, and relays between the player and the
# station that hold, stall or drop connections. Sourced by e2e.sh.

# ping_server_start: the loopback ping endpoint; sets PING_HOST (host:port)
# and PING_RECORD (one line per request: time method path).
ping_server_start() {
  local dir="$RIG_DIR/ping"
  mkdir -p "$dir"
  PING_RECORD="$dir/requests.txt"
  : >"$PING_RECORD"
  rig_spawn ping-server python3 "$E2E_LIB_DIR/ping_server.py" --port-file "$dir/port" \
    --record "$PING_RECORD" || e2e_fail "could not start the ping server"
  e2e_wait "$E2E_UI_DEADLINE_S" "the ping server's port" test -s "$dir/port"
  PING_HOST="127.0.0.1:$(cat "$dir/port")"
  e2e_wait "$E2E_UI_DEADLINE_S" "the ping server" \
    curl -sf -m 1 --noproxy '*' -o /dev/null "http://$PING_HOST/health"
  : >"$PING_RECORD"
}

# ping_count PATH: how many GET requests for exactly PATH arrived.
ping_count() {
  awk -v want="$1" '$2 == "GET" && $3 == want { n++ } END { print n + 0 }' "$PING_RECORD"
}

_ping_count_above() { (($(ping_count "$1") > $2)); }

# expect_pings_logged PATH: every ping the trace logged reached the ping
# server as a GET of PATH.
expect_pings_logged() {
  local logged
  logged=$(trace_lines | grep -c '^Pinging radio: ')
  (($(ping_count "$1") == logged)) \
    || e2e_fail "$logged pings logged, $(ping_count "$1") reached the ping server"
}

# ping_wait SECONDS PATH BEFORE: wait until more than BEFORE such requests.
ping_wait() {
  e2e_wait "$1" "a ping GET $2" _ping_count_above "$2" "$3"
}

# relay_start NAME LISTEN_HOST ARGS...: station_relay.py on LISTEN_HOST:8000.
relay_start() {
  local name=$1 host=$2
  shift 2
  rig_spawn "$name" python3 "$E2E_LIB_DIR/station_relay.py" --listen "$host" --port 8000 \
    --ready-file "$RIG_DIR/$name.ready" --events "$RIG_DIR/$name-events.txt" "$@" \
    || e2e_fail "could not start relay $name"
  e2e_wait "$E2E_UI_DEADLINE_S" "relay $name" test -s "$RIG_DIR/$name.ready"
}

# relay_passed_on NAME: how many connections the relay has passed on.
relay_passed_on() {
  awk '$2 == "open" { n++ } END { print n + 0 }' "$RIG_DIR/$1-events.txt" 2>/dev/null
}

_relay_passed_on_above() { (($(relay_passed_on "$1") > $2)); }

# relay_wait_passed_on SECONDS NAME BEFORE: wait until the relay has passed
# on more than BEFORE connections.
relay_wait_passed_on() {
  e2e_wait "$1" "relay $2 to pass a connection on" _relay_passed_on_above "$2" "$3"
}
