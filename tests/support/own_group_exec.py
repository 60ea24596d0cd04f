#!/usr/bin/env python3
"""Run a command as the leader of its own process group (and session).

Used by rig.sh so that everything a rig process starts can be stopped
together with one signal to its group, whether or not the calling shell has
job control on. Usage: own_group_exec.py COMMAND [ARG...]
"""
import os
import sys


def main() -> None:
    if len(sys.argv) < 2:
        sys.exit("usage: own_group_exec.py COMMAND [ARG...]")
    try:
        os.setsid()
    except OSError:
        # Already a group leader (a shell with job control made us one):
        # our process group id is our pid either way.
        pass
    os.execvp(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    main()
