#!/usr/bin/env python3
"""What a running process has used so far, from /proc.

Usage: proc_usage.py PID
       proc_usage.py --threads PID
The first prints: <cpu seconds, user + system, all threads> <peak resident set in kB>
        <resident now: anonymous kB> <resident now: file-backed kB>
        <wake-ups so far: voluntary context switches, all threads>
        <proportional set size now in kB>
The second prints, as JSON, {thread id: [name, cpu seconds, wake-ups so
far]} over the threads alive now (the engine benchmark's sampling).
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine"))
from measure_process import process_sample  # noqa: E402


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as stat:
        # The command name may hold spaces; the fields after it are fixed.
        fields = stat.read().rsplit(")", 1)[1].split()
    user_ticks, system_ticks = int(fields[11]), int(fields[12])
    return (user_ticks + system_ticks) / os.sysconf("SC_CLK_TCK")


def wakeups(pid):
    """Voluntary context switches summed over the threads alive now."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status", encoding="ascii", errors="replace") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass  # the thread ended meanwhile
    return total


def pss_kb(pid):
    with open(f"/proc/{pid}/smaps_rollup", encoding="ascii", errors="replace") as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def memory_kb(pid):
    """VmHWM, RssAnon and RssFile of the process, in kB."""
    wanted = {"VmHWM:": 0, "RssAnon:": 0, "RssFile:": 0}
    with open(f"/proc/{pid}/status", encoding="ascii", errors="replace") as status:
        for line in status:
            key = line.split(maxsplit=1)[0] if line.strip() else ""
            if key in wanted:
                wanted[key] = int(line.split()[1])
    return wanted["VmHWM:"], wanted["RssAnon:"], wanted["RssFile:"]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--threads":
        print(json.dumps(process_sample(int(sys.argv[2]))))
        return 0
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    pid = int(sys.argv[1])
    peak, anonymous, file_backed = memory_kb(pid)
    print(f"{cpu_seconds(pid):.2f} {peak} {anonymous} {file_backed} {wakeups(pid)} {pss_kb(pid)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
