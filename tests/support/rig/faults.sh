# Faults for the player to meet: the fault-injecting HTTP server, and a
# frozen network made with nftables. Sourced by rig.sh.

# rig_fault_start: the fault-injecting HTTP server on a free loopback port,
# serving MP3/Ogg bytes made now. Exports RIG_FAULT_URL.
rig_fault_start() {
  local dir="$RIG_DIR/fault"
  mkdir -p "$dir"
  rig_make_mp3 "$dir/tone.mp3" 3 || return 1
  rig_make_ogg "$dir/tone.ogg" 3 || return 1
  rig_make_marked_mp3 "$dir/marked.mp3" || return 1
  rig_make_marked_chain "$dir/marked-chain.ogg" || return 1
  rig_spawn fault-server python3 "$RIG_SUPPORT_DIR/fault_server.py" \
    --port-file "$dir/port" --mp3 "$dir/tone.mp3" --ogg "$dir/tone.ogg" \
    --marked "$dir/marked.mp3" --marked-chain "$dir/marked-chain.ogg" || return 1
  rig_wait_until "$RIG_START_DEADLINE_S" "the fault server's port" test -s "$dir/port" || return 1
  export RIG_FAULT_URL="http://127.0.0.1:$(cat "$dir/port")"
  rig_wait_until "$RIG_START_DEADLINE_S" "the fault server" \
    curl -sf -m 1 --noproxy '*' -o /dev/null "$RIG_FAULT_URL/_health"
}

RIG_NET_FAULT_TABLE=rig_faults

# rig_net_drop HOST PORT: from now on every TCP packet to or from HOST:PORT
# is silently dropped, both ways, as on a network that froze. Needs root and
# nftables; meant for a network namespace of the caller's own, as the rules
# apply to the whole namespace.
rig_net_drop() {
  nft -f - <<NFT
table inet $RIG_NET_FAULT_TABLE {
  chain output {
    type filter hook output priority 0; policy accept;
    ip daddr $1 tcp dport $2 drop
    ip saddr $1 tcp sport $2 drop
  }
}
NFT
}

# rig_net_restore: lift what rig_net_drop set up; packets flow again.
rig_net_restore() {
  nft delete table inet "$RIG_NET_FAULT_TABLE"
}
