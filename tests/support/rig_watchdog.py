#!/usr/bin/env python3
"""Stop a rig whose owner died without cleaning up.

rig_init starts this beside the shell that owns the rig. If that shell is
killed outright (SIGKILL skips its EXIT trap), the watchdog stops every
process group listed in RIG_DIR/pids (last started first: TERM, then KILL
after a deadline) and removes RIG_DIR. When the owner cleans up normally it
stops the watchdog first; the watchdog also ends when RIG_DIR disappears.

Usage: rig_watchdog.py OWNER_PID RIG_DIR
"""
import os
import shutil
import signal
import sys
import time

POLL_S = 0.5
STOP_DEADLINE_S = 5.0


def alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def group_alive(pgid: int) -> bool:
    try:
        os.killpg(pgid, 0)
        return True
    except OSError:
        return False


def stop_group(pgid: int) -> None:
    try:
        os.killpg(pgid, signal.SIGTERM)
    except OSError:
        return
    deadline = time.monotonic() + STOP_DEADLINE_S
    while group_alive(pgid) and time.monotonic() < deadline:
        time.sleep(0.05)
    try:
        os.killpg(pgid, signal.SIGKILL)
    except OSError:
        pass


def clean_up(rig_dir: str) -> None:
    pids = os.path.join(rig_dir, "pids")
    try:
        names = [n.strip() for n in open(os.path.join(pids, "order")) if n.strip()]
    except OSError:
        names = []
    for name in reversed(names):
        try:
            pgid = int(open(os.path.join(pids, name + ".pid")).read())
        except (OSError, ValueError):
            continue
        stop_group(pgid)
        try:
            os.remove(os.path.join(pids, name + ".pid"))
        except OSError:
            pass
    if not os.environ.get("RIG_KEEP_DIR"):
        shutil.rmtree(rig_dir, ignore_errors=True)


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    owner, rig_dir = int(sys.argv[1]), sys.argv[2]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while os.path.isdir(rig_dir):
        if not alive(owner):
            print(f"rig: owner {owner} is gone, stopping what it left running", file=sys.stderr)
            clean_up(rig_dir)
            return 0
        time.sleep(POLL_S)
    return 0


if __name__ == "__main__":
    sys.exit(main())
