# shellcheck shell=bash source-path=SCRIPTDIR
# Lumenharbor test rig: real parts for tests, the demo and benchmarks.
#
# Source this file from bash, then call the functions you need:
#
#   source tests/support/rig.sh
#   rig_init                      # private temp dir, cleanup on exit
#   rig_pulse_start               # PulseAudio with null sink "rec"
#   rig_station_start             # Icecast2 on 127.0.0.1:8000 with /256 and /ogg
#   rig_record_start "$RIG_DIR/rec.raw"
#   ... play something ...
#   rig_record_stop
#   rig_analyze tone "$RIG_DIR/rec.raw"
#
# Everything started through rig_spawn runs as the leader of its own process
# group and is stopped (TERM, then KILL after a deadline) when the shell that
# called rig_init exits; if that shell is killed outright, a watchdog
# (rig_watchdog.py) does it. Every wait has a deadline; a missed deadline is a
# failure (non-zero status and a "rig:" line on stderr), never a hang.
#
# State lives in files under $RIG_DIR, so a child process may drive the rig
# too: tests/support/rigctl runs the station functions for programs that are
# not shell scripts (the GoogleTest binaries).
#
# The functions live in tests/support/rig/, one file per topic:
#   processes.sh  spawn, stop, wait with a deadline, cleanup and its watchdog
#   sound.sh      PulseAudio, the recorder, the analysis, kill and restart
#   desktop.sh    Xvfb and the trayer tray host
#   station.sh    Icecast, its sources and titles, chained Ogg
#   media.sh      test files made with ffmpeg
#   faults.sh     the fault server, network drop and restore
#   servers.sh    nginx, MPD, and station sources in more formats
# and rig_pipewire.sh beside this file runs PipeWire instead of PulseAudio.
#
# Functions (details at each definition):
#   rig_init, rig_on_exit CMD, rig_spawn NAME CMD..., rig_spawn_to FILE NAME CMD...,
#   rig_stop NAME, rig_wait_until SECONDS WHAT CMD..., rig_free_port
#   rig_pulse_start; rig_record_start FILE; rig_record_mark FILE; rig_record_stop
#   rig_pipewire_start; rig_sound_server_name (PipeWire instead of PulseAudio)
#   rig_x_start; rig_x_start_bare; rig_tray_start
#   rig_station_start; rig_station_source_start MOUNT [KIND];
#   rig_station_source_stop MOUNT; rig_station_mount_up MOUNT;
#   rig_station_set_title MOUNT TITLE; rig_station_title_cycle MOUNT SECONDS TITLE...
#   rig_fault_start
#   rig_make_mp3 FILE SECONDS [BITRATE]; rig_make_ogg FILE SECONDS; rig_make_marked_mp3 FILE;
#   rig_make_marked_chain FILE
#   rig_analyze SUBCOMMAND ARGS... (see audio_analysis.py)
#   rig_net_drop HOST PORT; rig_net_restore; rig_pulse_kill; rig_record_start_early FILE
#   rig_servers_source_start MOUNT KIND [FILE]; rig_nginx_start [NAME=PATH...]; rig_mpd_start
#
# Variables exported for callers and child processes:
#   RIG_DIR, PULSE_SERVER, XDG_RUNTIME_DIR, PULSE_CLIENTCONFIG, DISPLAY,
#   RIG_STATION_URL, RIG_STATION_ADMIN_USER, RIG_STATION_ADMIN_PASS, RIG_FAULT_URL

RIG_SUPPORT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RIG_SAMPLE_RATE=44100

# One file per topic, in tests/support/rig/.
# shellcheck source=rig/processes.sh
source "$RIG_SUPPORT_DIR/rig/processes.sh"
# shellcheck source=rig/sound.sh
source "$RIG_SUPPORT_DIR/rig/sound.sh"
# shellcheck source=rig/desktop.sh
source "$RIG_SUPPORT_DIR/rig/desktop.sh"
# shellcheck source=rig/station.sh
source "$RIG_SUPPORT_DIR/rig/station.sh"
# shellcheck source=rig/media.sh
source "$RIG_SUPPORT_DIR/rig/media.sh"
# shellcheck source=rig/faults.sh
source "$RIG_SUPPORT_DIR/rig/faults.sh"
# shellcheck source=rig/servers.sh
source "$RIG_SUPPORT_DIR/rig/servers.sh"

# shellcheck source=rig_pipewire.sh
source "$RIG_SUPPORT_DIR/rig_pipewire.sh"
