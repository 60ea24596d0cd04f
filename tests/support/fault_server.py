#!/usr/bin/env python3
"""A small HTTP server on loopback that misbehaves on purpose.

Each path is a scenario (the table in fault_scenarios.py, or GET /_list):
good streams and bad ones, made of real audio: the MP3 and Ogg files given
on the command line. This file is the machinery that serves them.

GET /_stats/NAME answers JSON about the scenario's connections: how many
requests, the last request's headers, how many bytes the last connection
took before it ended and whether the client went away first.

Everything is bounded: connections at once, bytes and seconds per
connection, and the life of the whole server (--max-seconds).

Usage: fault_server.py --port-file FILE --mp3 FILE --ogg FILE --marked FILE
                       --marked-chain FILE [--max-seconds S]
"""
import argparse
import json
import os
import random
import select
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

from fault_scenarios import SCENARIOS, status

HOST = "127.0.0.1"
MAX_CONNECTIONS = 32
MAX_REQUEST_HEAD_BYTES = 16 * 1024
REQUEST_TIMEOUT_S = 5.0
SEND_TIMEOUT_S = 10.0
MAX_CONNECTION_S = 120.0
MAX_BODY_BYTES = 64 * 1024 * 1024
GARBAGE_BYTES = 512 * 1024
SEND_PIECE_BYTES = 4096  # send_body writes in pieces this large


class ClientGone(Exception):
    pass


class Stats:
    """Per-scenario counters, shared by the connection threads."""

    def __init__(self):
        self._lock = threading.Lock()
        self._by_name = {}

    def _entry(self, name):
        return self._by_name.setdefault(name, {
            "requests": 0, "active": 0, "last_headers": {}, "last_bytes_sent": 0,
            "last_client_closed": False, "last_finished": False, "titles": []})

    def begin(self, name, headers):
        with self._lock:
            e = self._entry(name)
            e["requests"] += 1
            e["active"] += 1
            e["last_headers"] = dict(headers)
            e["last_bytes_sent"] = 0
            e["last_client_closed"] = False
            e["last_finished"] = False
            e["titles"] = []

    def sent(self, name, count):
        with self._lock:
            self._entry(name)["last_bytes_sent"] += count

    def title(self, name, text):
        with self._lock:
            self._entry(name)["titles"].append(text)

    def end(self, name, client_closed):
        with self._lock:
            e = self._entry(name)
            e["active"] -= 1
            e["last_client_closed"] = client_closed
            e["last_finished"] = not client_closed

    def snapshot(self, name):
        with self._lock:
            return json.loads(json.dumps(self._entry(name)))


def garbage(size, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(size))


def icy_block(text: bytes) -> bytes:
    """One metadata block: a length byte (in 16-byte units) and the padded text."""
    units = min(255, (len(text) + 15) // 16)
    return bytes([units]) + text[:units * 16].ljust(units * 16, b"\0")


class Connection:
    """One client connection and the helpers scenarios write with."""

    def __init__(self, server, sock, name, path, query, headers):
        self.server = server
        self.sock = sock
        self.name = name
        self.path = path
        self.query = query
        self.headers = headers
        self.started = time.monotonic()
        self.sent_total = 0

    @property
    def host(self):
        return HOST

    @property
    def base(self):
        return f"http://{HOST}:{self.server.server_address[1]}"

    def wants_metadata(self):
        return self.headers.get("icy-metadata", "").strip() == "1"

    def param(self, key, default):
        return self.query.get(key, [default])[0]

    def send(self, data: bytes):
        if time.monotonic() - self.started > MAX_CONNECTION_S:
            raise ClientGone("connection time limit")
        if self.sent_total + len(data) > MAX_BODY_BYTES:
            raise ClientGone("connection byte limit")
        try:
            self.sock.sendall(data)
        except (OSError, socket.timeout) as exc:
            raise ClientGone(str(exc)) from exc
        self.sent_total += len(data)
        self.server.stats.sent(self.name, len(data))

    def send_head(self, status="HTTP/1.0 200 OK", headers=()):
        lines = [status] + [f"{k}: {v}" for k, v in headers]
        self.send(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))

    def send_body(self, data: bytes):
        for i in range(0, len(data), SEND_PIECE_BYTES):
            self.send(data[i:i + SEND_PIECE_BYTES])

    def wait_for_client_close(self):
        """Stall: hold the connection, send nothing, until the client leaves."""
        deadline = self.started + MAX_CONNECTION_S
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.sock], [], [], 0.2)
            if ready:
                try:
                    if not self.sock.recv(4096):
                        raise ClientGone("closed while stalled")
                except OSError as exc:
                    raise ClientGone(str(exc)) from exc

    def sleep(self, seconds):
        """Wait that long, sending nothing; a client that leaves meanwhile
        ends the scenario at once (ClientGone), not only at the next send."""
        deadline = time.monotonic() + max(0.0, seconds)
        while (left := deadline - time.monotonic()) > 0:
            ready, _, _ = select.select([self.sock], [], [], left)
            if ready:
                try:
                    if not self.sock.recv(4096):
                        raise ClientGone("closed while the server waited")
                except OSError as exc:
                    raise ClientGone(str(exc)) from exc

    def send_icy_stream(self, audio: bytes, metaint: int, blocks):
        """Audio with a metadata block after every metaint bytes, taken from
        the iterator blocks (bytes of a block's text, b"" for empty)."""
        for at in range(0, len(audio), metaint):
            piece = audio[at:at + metaint]
            self.send(piece)
            if len(piece) < metaint:
                break
            text = next(blocks, b"")
            if text:
                self.server.stats.title(self.name, text.decode("latin-1"))
            self.send(icy_block(text))


# ---------------------------------------------------------------- server

class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server
        if not server.slots.acquire(blocking=False):
            return  # too many at once: hang up
        try:
            self._serve(server)
        finally:
            server.slots.release()

    def _read_head(self):
        self.request.settimeout(REQUEST_TIMEOUT_S)
        head = b""
        while b"\r\n\r\n" not in head and len(head) < MAX_REQUEST_HEAD_BYTES:
            chunk = self.request.recv(4096)
            if not chunk:
                return None
            head += chunk
        return head.split(b"\r\n\r\n", 1)[0].decode("latin-1")

    def _serve(self, server):
        try:
            head = self._read_head()
        except OSError:
            return
        if not head:
            return
        lines = head.split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) < 2:
            return
        target = urllib.parse.urlsplit(parts[1])
        name = target.path.lstrip("/")
        query = urllib.parse.parse_qs(target.query)
        headers = {}
        for line in lines[1:]:
            key, _, value = line.partition(":")
            headers[key.strip().lower()] = value.strip()
        self.request.settimeout(SEND_TIMEOUT_S)
        conn = Connection(server, self.request, name, target.path, query, headers)
        try:
            if name == "_health":
                conn.send_head(headers=[("Content-Type", "text/plain"), ("Content-Length", "3")])
                conn.send(b"ok\n")
            elif name == "_list":
                data = "\n".join(sorted(SCENARIOS)).encode() + b"\n"
                conn.send_head(headers=[("Content-Type", "text/plain"),
                                        ("Content-Length", str(len(data)))])
                conn.send(data)
            elif name.startswith("_stats/"):
                data = json.dumps(server.stats.snapshot(name[len("_stats/"):])).encode()
                conn.send_head(headers=[("Content-Type", "application/json"),
                                        ("Content-Length", str(len(data)))])
                conn.send(data)
            elif name in SCENARIOS:
                server.stats.begin(name, headers)
                closed = False
                try:
                    SCENARIOS[name](conn)
                except ClientGone:
                    closed = True
                finally:
                    server.stats.end(name, closed)
            else:
                status(404, "Not Found")(conn)
        except ClientGone:
            pass


class FaultServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, mp3_path, ogg_path, marked_path, marked_chain_path):
        super().__init__((HOST, 0), Handler)
        self.slots = threading.BoundedSemaphore(MAX_CONNECTIONS)
        self.stats = Stats()
        self.mp3_path = os.path.abspath(mp3_path)
        self.mp3 = open(mp3_path, "rb").read()
        self.ogg = open(ogg_path, "rb").read()
        self.marked = open(marked_path, "rb").read()
        self.marked_chain = open(marked_chain_path, "rb").read()
        self.garbage = garbage(GARBAGE_BYTES, seed=1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--mp3", required=True)
    parser.add_argument("--ogg", required=True)
    parser.add_argument("--marked", required=True)
    parser.add_argument("--marked-chain", required=True)
    parser.add_argument("--max-seconds", type=float, default=1800.0)
    args = parser.parse_args()

    server = FaultServer(args.mp3, args.ogg, args.marked, args.marked_chain)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(f"{server.server_address[1]}\n")
    os.rename(tmp, args.port_file)
    threading.Timer(args.max_seconds, server.shutdown).start()
    server.serve_forever(poll_interval=0.2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
