#!/usr/bin/env python3
"""Run a command for a while and report what it used.

Usage: measure_process.py SECONDS COMMAND [ARG...]

The command runs in its own process group. After SECONDS it gets SIGTERM
(unless it has ended by itself), and SIGKILL if it is still there a few
seconds later. Its resource usage comes from wait4() and is printed as one
JSON line: cpu_s (user + system), user_s, sys_s, max_rss_kb, wall_s, status.
"""
import json
import os
import signal
import sys
import time

GRACE_S = 5.0
POLL_S = 0.02


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    budget_s = float(sys.argv[1])
    command = sys.argv[2:]
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    stopping_at = start + budget_s
    killing_at = stopping_at + GRACE_S
    signalled = False
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done == pid:
            break
        now = time.monotonic()
        if now >= killing_at:
            os.killpg(pid, signal.SIGKILL)
        elif now >= stopping_at and not signalled:
            os.killpg(pid, signal.SIGTERM)
            signalled = True
        time.sleep(POLL_S)
    print(json.dumps({
        "cpu_s": round(usage.ru_utime + usage.ru_stime, 3),
        "user_s": round(usage.ru_utime, 3),
        "sys_s": round(usage.ru_stime, 3),
        "max_rss_kb": usage.ru_maxrss,
        "wall_s": round(time.monotonic() - start, 3),
        "status": os.waitstatus_to_exitcode(status),
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main())
