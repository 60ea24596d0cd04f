#!/usr/bin/env python3
"""A TCP relay in front of the station that makes the network slow or stuck.

Usage:
  station_relay.py --listen HOST --port N --ready-file FILE
                   [--upstream HOST:PORT] [--hold-while FILE]
                   [--slow-bytes N --slow-rate BPS] [--silent] [--events FILE]
                   [--first-stall-after N] [--not-found-while FILE]
                   [--silent-while FILE]

The player takes only a station host (port 8000 is fixed), so the relay
listens on another loopback address (127.0.0.2, ...) at port 8000 and
passes each connection on to the real station:

  --hold-while F  while the file F exists, new connections wait before they
                  are passed on: the player's open stays under way until the
                  test removes F.
  --slow-bytes N  send the first N bytes of each answer at --slow-rate
                  bytes per second, the rest at full speed (a slow start).
  --silent        accept connections and never answer (a server that hangs).
  --first-stall-after N
                  the first connection passed on gets N bytes of the answer,
                  then nothing more while it stays open (a stream that stalls).
  --not-found-while F
                  while the file F exists, new connections are answered
                  "404 Not Found" and closed (the station is gone).
  --silent-while F
                  while the file F exists, new connections are accepted and
                  never answered.

One line per event goes to --events:
"<epoch seconds> accept|open|notfound|close <n>".
The relay runs until it is stopped.
"""
import argparse
import os
import socket
import threading
import time

CHUNK = 4096
SLOW_CHUNK = 512
HOLD_POLL_S = 0.02


class Events:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def note(self, what, number):
        if not self.path:
            return
        with self.lock, open(self.path, "a", encoding="utf-8") as out:
            out.write(f"{time.time():.3f} {what} {number}\n")


def close_quietly(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


NOT_FOUND = (b"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n"
             b"Content-Length: 10\r\nConnection: close\r\n\r\nNot found\n")


def pump(source, target, slow_bytes=0, slow_rate=0.0, stall_after=None):
    """Copy until either side closes; the first slow_bytes are paced. With
    stall_after, only that many bytes are passed on; the rest is read and
    dropped while the connection stays open."""
    sent = 0
    started = time.monotonic()
    try:
        while True:
            paced = sent < slow_bytes
            data = source.recv(SLOW_CHUNK if paced else CHUNK)
            if not data:
                break
            if stall_after is not None:
                data = data[:max(0, stall_after - sent)]
                if not data:
                    continue
            target.sendall(data)
            sent += len(data)
            if paced and slow_rate > 0:
                due = started + min(sent, slow_bytes) / slow_rate
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
    except OSError:
        pass
    finally:
        close_quietly(source)
        close_quietly(target)


def answer_not_found(client):
    try:
        client.settimeout(5)
        client.recv(CHUNK)
        client.sendall(NOT_FOUND)
    except OSError:
        pass
    close_quietly(client)


class FirstStall:
    """Hands the stall to the first connection passed on, once."""

    def __init__(self, after):
        self.after = after
        self.lock = threading.Lock()

    def take(self):
        with self.lock:
            after, self.after = self.after, None
            return after


def serve_connection(client, number, args, events, first_stall):
    events.note("accept", number)
    if args.not_found_while and os.path.exists(args.not_found_while):
        answer_not_found(client)
        events.note("notfound", number)
        return
    if args.silent or (args.silent_while and os.path.exists(args.silent_while)):
        try:
            while client.recv(CHUNK):
                pass
        except OSError:
            pass
        close_quietly(client)
        events.note("close", number)
        return
    while args.hold_while and os.path.exists(args.hold_while):
        time.sleep(HOLD_POLL_S)
    host, port = args.upstream.rsplit(":", 1)
    try:
        upstream = socket.create_connection((host, int(port)), timeout=10)
        upstream.settimeout(None)
    except OSError:
        close_quietly(client)
        events.note("close", number)
        return
    events.note("open", number)
    up = threading.Thread(target=pump, args=(client, upstream), daemon=True)
    up.start()
    pump(upstream, client, args.slow_bytes, args.slow_rate, first_stall.take())
    up.join()
    events.note("close", number)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--listen", required=True)
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--upstream", default="127.0.0.1:8000")
    parser.add_argument("--hold-while", default="")
    parser.add_argument("--slow-bytes", type=int, default=0)
    parser.add_argument("--slow-rate", type=float, default=0.0)
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--events", default="")
    parser.add_argument("--first-stall-after", type=int, default=None)
    parser.add_argument("--not-found-while", default="")
    parser.add_argument("--silent-while", default="")
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.listen, args.port))
    listener.listen(16)
    events = Events(args.events)
    first_stall = FirstStall(args.first_stall_after)
    with open(args.ready_file + ".part", "w", encoding="utf-8") as ready:
        ready.write(f"{args.listen}:{args.port}\n")
    os.replace(args.ready_file + ".part", args.ready_file)
    number = 0
    while True:
        client, _ = listener.accept()
        number += 1
        threading.Thread(target=serve_connection, args=(client, number, args, events, first_stall),
                         daemon=True).start()


if __name__ == "__main__":
    main()
