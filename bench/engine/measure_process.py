#!/usr/bin/env python3
"""Run a command for a while and report what it used, from /proc.

Usage: measure_process.py [--settle S] [--window S] [--server-pid PID]
                          SECONDS COMMAND [ARG...]

The command runs in its own process group for SECONDS of wall-clock time,
then gets SIGTERM (SIGKILL a few seconds later if it is still there). With
--window, its threads are read from /proc/PID/task/*/{stat,status} once
--settle seconds after the start and again --window seconds later: CPU
(user + system) and wake-ups (voluntary context switches) over that window,
for the process and per thread, and the same for the sound server's process
(--server-pid) over the same window. Just before the stop it reads the
command's own peak resident set (VmHWM of /proc/PID/status: the launcher's
memory is not in it, as it would be in wait4's ru_maxrss after a fork from
this Python process) and its proportional set (Pss of smaps_rollup).

Prints one JSON object: wall_s, status, and with --window: window_s,
cpu_s, wakeups, threads {name: {cpu_s, wakeups}}, server_cpu_s,
server_wakeups, vmhwm_kb, pss_kb.
"""
import argparse
import json
import os
import signal
import sys
import time

GRACE_S = 5.0
POLL_S = 0.05
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def read_text(path):
    with open(path, encoding="ascii", errors="replace") as f:
        return f.read()


def thread_sample(task_dir):
    """(name, cpu_s, voluntary switches) of one thread, None once it is gone."""
    try:
        stat = read_text(os.path.join(task_dir, "stat"))
        status = read_text(os.path.join(task_dir, "status"))
    except OSError:
        return None
    # The name may hold spaces and parentheses; the fields after it are fixed.
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    fields = stat.rsplit(")", 1)[1].split()
    cpu_s = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    switches = 0
    for line in status.splitlines():
        if line.startswith("voluntary_ctxt_switches:"):
            switches = int(line.split()[1])
    return name, cpu_s, switches


def process_sample(pid):
    """{tid: (name, cpu_s, switches)} over the process's threads."""
    sample = {}
    task_root = f"/proc/{pid}/task"
    try:
        tids = os.listdir(task_root)
    except OSError:
        return sample
    for tid in tids:
        values = thread_sample(os.path.join(task_root, tid))
        if values is not None:
            sample[tid] = values
    return sample


def window_usage(before, after):
    """Process totals and per-thread-name figures between two samples.

    Threads that ended in the window count with what they used until their
    last sample; threads that started in it count from zero.
    """
    threads = {}
    for tid, (name, cpu_s, switches) in after.items():
        cpu0, switches0 = before.get(tid, (name, 0.0, 0))[1:]
        entry = threads.setdefault(name, {"cpu_s": 0.0, "wakeups": 0})
        entry["cpu_s"] += cpu_s - cpu0
        entry["wakeups"] += switches - switches0
    total_cpu = sum(t["cpu_s"] for t in threads.values())
    total_wakeups = sum(t["wakeups"] for t in threads.values())
    for entry in threads.values():
        entry["cpu_s"] = round(entry["cpu_s"], 3)
    return round(total_cpu, 3), total_wakeups, threads


def memory_kb(pid):
    """(VmHWM, Pss) of the process in kB; 0 for what cannot be read."""
    peak = pss = 0
    try:
        for line in read_text(f"/proc/{pid}/status").splitlines():
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1])
        for line in read_text(f"/proc/{pid}/smaps_rollup").splitlines():
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
    except OSError:
        pass
    return peak, pss


def main() -> int:
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--settle", type=float, default=0.0)
    parser.add_argument("--window", type=float, default=0.0)
    parser.add_argument("--server-pid", type=int, default=0)
    parser.add_argument("seconds", type=float)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if not args.command:
        parser.error("no command")

    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.dup2(2, 1)  # the report is all that goes to standard output
        try:
            os.execvp(args.command[0], args.command)
        finally:
            os._exit(127)

    window_from = start + args.settle
    window_to = window_from + args.window
    stopping_at = max(start + args.seconds, window_to + POLL_S) if args.window > 0 else start + args.seconds
    killing_at = stopping_at + GRACE_S
    report = {}
    before = server_before = None
    signalled = False
    while True:
        done, status, _ = os.wait4(pid, os.WNOHANG)
        if done == pid:
            break
        now = time.monotonic()
        if args.window > 0 and before is None and now >= window_from:
            before = process_sample(pid)
            server_before = process_sample(args.server_pid) if args.server_pid else {}
            measured_from = now
        elif before is not None and "cpu_s" not in report and now >= window_to:
            after = process_sample(pid)
            server_after = process_sample(args.server_pid) if args.server_pid else {}
            report["window_s"] = round(now - measured_from, 3)
            report["cpu_s"], report["wakeups"], report["threads"] = window_usage(before, after)
            report["server_cpu_s"], report["server_wakeups"], _ = window_usage(server_before, server_after)
        if now >= stopping_at and not signalled:
            report["vmhwm_kb"], report["pss_kb"] = memory_kb(pid)
            os.killpg(pid, signal.SIGTERM)
            signalled = True
        elif now >= killing_at:
            os.killpg(pid, signal.SIGKILL)
        time.sleep(POLL_S)
    report["wall_s"] = round(time.monotonic() - start, 3)
    report["status"] = os.waitstatus_to_exitcode(status)
    print(json.dumps(report))
    return 0


if __name__ == "__main__":
    sys.exit(main())
