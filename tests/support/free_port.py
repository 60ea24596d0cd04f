#!/usr/bin/env python3
"""Print a TCP port on 127.0.0.1 that is free now.

Usage: free_port.py
"""
import socket

with socket.socket() as probe:
    probe.bind(("127.0.0.1", 0))
    print(probe.getsockname()[1])
