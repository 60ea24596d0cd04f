#!/usr/bin/env python3
"""A small HTTP server on loopback that misbehaves on purpose.

Each path is a scenario (see SCENARIOS at the bottom, or GET /_list): good
streams (plain, "ICY 200 OK", chunked, playlists) and bad ones (garbage,
truncated frames, wrong types, broken icy-metaint, metadata of every length,
huge or endless headers, redirect loops, playlists pointing at themselves or
at other schemes, stalls before and after the headers, closes mid-frame,
HTTP errors). Audio is real: the MP3 and Ogg files given on the command line.

GET /_stats/NAME answers JSON about the scenario's connections: how many
requests, the last request's headers, how many bytes the last connection
took before it ended and whether the client went away first.

Everything is bounded: connections at once, bytes and seconds per
connection, and the life of the whole server (--max-seconds).

"/marked" serves the --marked MP3 (silence, then a tone from MARK_S on) with
a metadata block at the frame where the tone starts, so a recording shows
whether a title is reported when it is heard. "/marked-chain" does the same
for Ogg: the --marked-chain file is a silent link followed by a tone link.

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

HOST = "127.0.0.1"
MAX_CONNECTIONS = 32
MAX_REQUEST_HEAD_BYTES = 16 * 1024
REQUEST_TIMEOUT_S = 5.0
SEND_TIMEOUT_S = 10.0
MAX_CONNECTION_S = 120.0
MAX_BODY_BYTES = 64 * 1024 * 1024
GARBAGE_BYTES = 512 * 1024
HUGE_HEADER_BYTES = 1024 * 1024
CHUNK_BYTES = 4096
DEFAULT_METAINT = 16000
MP3_TITLE = "StreamTitle='Fault Server Tone';StreamUrl='';"
MARK_S = 3.0  # where the tone of the --marked file starts
MP3_FRAME_SAMPLES = 1152
MP3_RATE = 44100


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


def mp3_frames(data):
    """Split MPEG-1 Layer III data into frames (the files we make are such)."""
    bitrates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    rates = [44100, 48000, 32000]
    frames, pos = [], 0
    while pos + 4 <= len(data):
        h = data[pos:pos + 4]
        if h[0] != 0xFF or (h[1] & 0xFE) != 0xFA:
            pos += 1
            continue
        bitrate_index, rate_index = h[2] >> 4, (h[2] >> 2) & 3
        if bitrate_index in (0, 15) or rate_index == 3:
            pos += 1
            continue
        size = 144000 * bitrates[bitrate_index] // rates[rate_index] + ((h[2] >> 1) & 1)
        frames.append(data[pos:pos + size])
        pos += size
    return frames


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
        for i in range(0, len(data), CHUNK_BYTES):
            self.send(data[i:i + CHUNK_BYTES])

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


# ---------------------------------------------------------------- scenarios

def audio_headers(conn, content_type="audio/mpeg", metaint=None):
    headers = [("Content-Type", content_type), ("icy-name", "Fault Server")]
    if metaint is not None:
        headers.append(("icy-metaint", str(metaint)))
    return headers


def first_then_empty(first: bytes):
    yield first
    while True:
        yield b""


def s_mp3(conn):
    """The MP3 file (?loops=N: N times over; ?bytes=N: only its first N bytes)."""
    loops = max(1, min(20, int(conn.param("loops", "1"))))
    audio = conn.server.mp3 * loops
    audio = audio[:max(0, int(conn.param("bytes", str(len(audio)))))]
    if conn.wants_metadata():
        metaint = int(conn.param("metaint", str(DEFAULT_METAINT)))
        conn.send_head(headers=audio_headers(conn, metaint=metaint))
        conn.send_icy_stream(audio, metaint, first_then_empty(MP3_TITLE.encode()))
    else:
        conn.send_head(headers=audio_headers(conn))
        conn.send_body(audio)


def s_mp3_endless(conn):
    conn.send_head(headers=audio_headers(conn))
    while True:
        conn.send_body(conn.server.mp3)


def s_icy(conn):
    conn.send(b"ICY 200 OK\r\nicy-name:Fault Server\r\ncontent-type:audio/mpeg\r\n"
              b"icy-metaint:8192\r\n\r\n")
    conn.send_icy_stream(conn.server.mp3, 8192,
                         first_then_empty(b"StreamTitle='ICY Title';StreamUrl='';"))


def s_chunked(conn):
    conn.send_head("HTTP/1.1 200 OK", [("Content-Type", "audio/mpeg"),
                                       ("Transfer-Encoding", "chunked"),
                                       ("Connection", "close")])
    data = conn.server.mp3
    for i in range(0, len(data), CHUNK_BYTES):
        piece = data[i:i + CHUNK_BYTES]
        conn.send(f"{len(piece):x}\r\n".encode() + piece + b"\r\n")
    conn.send(b"0\r\n\r\n")


def s_ogg(conn):
    conn.send_head(headers=[("Content-Type", "application/ogg")])
    conn.send_body(conn.server.ogg)


def garbage(size, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(size))


def s_garbage(conn):
    conn.send_head(headers=audio_headers(conn))
    conn.send_body(conn.server.garbage)


def s_garbage_untyped(conn):
    conn.send_head(headers=[("Content-Type", "application/octet-stream")])
    conn.send_body(conn.server.garbage)


def s_empty(conn):
    conn.send_head(headers=audio_headers(conn) + [("Content-Length", "0")])


def s_truncated_frames(conn):
    """Every frame loses its second half."""
    conn.send_head(headers=audio_headers(conn))
    conn.send_body(b"".join(f[:len(f) // 2] for f in mp3_frames(conn.server.mp3)))


def s_truncated_some(conn):
    """Every third frame is cut short; the rest are whole."""
    conn.send_head(headers=audio_headers(conn))
    frames = mp3_frames(conn.server.mp3)
    conn.send_body(b"".join(f[:len(f) // 3] if i % 3 == 1 else f for i, f in enumerate(frames)))


def s_close_mid_frame(conn):
    conn.send_head(headers=audio_headers(conn))
    frames = mp3_frames(conn.server.mp3)
    keep = frames[:len(frames) // 2]
    conn.send_body(b"".join(keep) + frames[len(keep)][:100])


def typed_as(content_type, source):
    def scenario(conn):
        conn.send_head(headers=[("Content-Type", content_type)])
        conn.send_body(getattr(conn.server, source))
    return scenario


def s_no_type(conn):
    conn.send_head(headers=[("icy-name", "Fault Server")])
    conn.send_body(conn.server.mp3)


def metaint_value(value):
    """A broken icy-metaint header over plain audio (no blocks inserted)."""
    def scenario(conn):
        conn.send_head(headers=audio_headers(conn, metaint=value))
        conn.send_body(conn.server.mp3)
    return scenario


def s_meta_all_lengths(conn):
    """metaint 64; block length bytes run 0, 1, ..., 255, round and round.
    Texts start "StreamTitle='Block N';" and are cut or padded to fill the
    block; odd blocks pad with bytes above 0x7F."""
    def blocks():
        n = 0
        while True:
            units = n % 256
            text = f"StreamTitle='Block {n}';".encode()
            fill = b"\xff\xfe" if n % 2 else b"StreamUrl='';"
            text = (text + fill * (units * 16)).rstrip(b"\0")[:units * 16]
            n += 1
            yield text if units else b""
    if not conn.wants_metadata():
        return s_mp3(conn)
    conn.send_head(headers=audio_headers(conn, metaint=64))
    conn.send_icy_stream(conn.server.mp3, 64, blocks())


def s_meta_garbage(conn):
    """Blocks of random length and random bytes (NULs and quotes included)."""
    rng = random.Random(7)

    def blocks():
        while True:
            yield bytes(rng.choice(b"\0';=StreamTitle\xff\x80 ") for _ in range(rng.randrange(0, 4081)))
    if not conn.wants_metadata():
        return s_mp3(conn)
    conn.send_head(headers=audio_headers(conn, metaint=512))
    conn.send_icy_stream(conn.server.mp3, 512, blocks())


def s_meta_sequence(conn):
    """A new title in every block: "StreamTitle='Seq N';", N = 1, 2, 3...
    The titles sent are listed in /_stats/meta-sequence."""
    def blocks():
        n = 0
        while True:
            n += 1
            yield f"StreamTitle='Seq {n}';".encode()
    if not conn.wants_metadata():
        return s_mp3(conn)
    metaint = int(conn.param("metaint", "8000"))
    conn.send_head(headers=audio_headers(conn, metaint=metaint))
    conn.send_icy_stream(conn.server.mp3, metaint, blocks())


def s_marked(conn):
    """Silence, then the tone. metaint is half the byte offset of the frame
    that starts nearest MARK_S, so the first block ("Marked Silence") comes
    halfway through the silence and the second ("Marked Tone") right where
    the tone starts; later blocks are empty."""
    frames = mp3_frames(conn.server.marked)
    mark_frame = round(MARK_S * MP3_RATE / MP3_FRAME_SAMPLES)
    metaint = sum(len(f) for f in frames[:mark_frame]) // 2
    titles = iter([b"StreamTitle='Marked Silence';", b"StreamTitle='Marked Tone';"])
    conn.send_head(headers=audio_headers(conn, metaint=metaint))
    conn.send_icy_stream(conn.server.marked, metaint, titles)


def s_header_huge(conn):
    conn.send(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nX-Filler: ")
    conn.send_body(b"a" * HUGE_HEADER_BYTES)
    conn.send(b"\r\n\r\n")
    conn.send_body(conn.server.mp3)


def s_headers_endless(conn):
    conn.send(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n")
    n = 0
    while True:
        lines = b"".join(b"X-Endless-%d: more and more\r\n" % (n + i) for i in range(100))
        n += 100
        conn.send(lines)


def s_status_endless(conn):
    conn.send(b"HTTP/1.0 200 ")
    while True:
        conn.send(b"A" * CHUNK_BYTES)


def redirect_to(location_of):
    def scenario(conn):
        conn.send_head("HTTP/1.0 302 Found", [("Location", location_of(conn)),
                                              ("Content-Length", "0")])
    return scenario


def s_redirect_hops(conn):
    """/redirect-hops?n=K redirects K times, then to /mp3."""
    n = int(conn.param("n", "3"))
    target = f"/redirect-hops?n={n - 1}" if n > 0 else "/mp3"
    conn.send_head("HTTP/1.0 302 Found", [("Location", target), ("Content-Length", "0")])


def playlist(kind, entries_of):
    def scenario(conn):
        entries = entries_of(conn)
        if kind == "pls":
            body = "[playlist]\r\n" + "".join(
                f"File{i + 1}={e}\r\nTitle{i + 1}=Entry {i + 1}\r\n" for i, e in enumerate(entries))
            body += f"NumberOfEntries={len(entries)}\r\nVersion=2\r\n"
            content_type = "audio/x-scpls"
        else:
            body = "#EXTM3U\r\n" + "".join(f"#EXTINF:-1,Entry\r\n{e}\r\n" for e in entries)
            content_type = "audio/x-mpegurl"
        data = body.encode()
        conn.send_head(headers=[("Content-Type", content_type), ("Content-Length", str(len(data)))])
        conn.send(data)
    return scenario


def s_playlist_garbage(conn):
    conn.send_head(headers=[("Content-Type", "audio/x-mpegurl")])
    conn.send_body(conn.server.garbage[:64 * 1024])


def s_stall_before_headers(conn):
    conn.wait_for_client_close()


def s_stall_after_headers(conn):
    conn.send_head(headers=audio_headers(conn))
    conn.wait_for_client_close()


def s_stall_mid_stream(conn):
    conn.send_head(headers=audio_headers(conn))
    conn.send_body(conn.server.mp3[:int(conn.param("bytes", str(32 * 1024)))])
    conn.wait_for_client_close()


def s_close_immediately(conn):
    pass


def s_close_after_status(conn):
    conn.send(b"HTTP/1.0 200 OK\r\n")


def status(code, reason):
    def scenario(conn):
        body = f"<html><body>{code} {reason}</body></html>".encode()
        conn.send_head(f"HTTP/1.0 {code} {reason}", [("Content-Type", "text/html"),
                                                    ("Content-Length", str(len(body)))])
        conn.send(body)
    return scenario


SCENARIOS = {
    # Good streams
    "mp3": s_mp3,
    "mp3-endless": s_mp3_endless,
    "icy": s_icy,
    "chunked": s_chunked,
    "ogg": s_ogg,
    "redirect-mp3": redirect_to(lambda c: "/mp3"),
    "redirect-hops": s_redirect_hops,
    "playlist-good.pls": playlist("pls", lambda c: [f"{c.base}/mp3"]),
    "playlist-good.m3u": playlist("m3u", lambda c: [f"{c.base}/mp3"]),
    # Bad audio bytes
    "garbage": s_garbage,
    "garbage-untyped": s_garbage_untyped,
    "empty": s_empty,
    "truncated-frames": s_truncated_frames,
    "truncated-some": s_truncated_some,
    "close-mid-frame": s_close_mid_frame,
    # Wrong or missing Content-Type
    "wrong-type-html": typed_as("text/html", "mp3"),
    "wrong-type-ogg": typed_as("application/ogg", "mp3"),
    "ogg-as-mpeg": typed_as("audio/mpeg", "ogg"),
    "no-type": s_no_type,
    # Broken ICY metadata
    "metaint-zero": metaint_value("0"),
    "metaint-negative": metaint_value("-16000"),
    "metaint-huge": metaint_value("99999999999999999999"),
    "metaint-junk": metaint_value("16k"),
    "meta-all-lengths": s_meta_all_lengths,
    "meta-garbage": s_meta_garbage,
    "meta-sequence": s_meta_sequence,
    "marked": s_marked,
    "marked-chain": typed_as("application/ogg", "marked_chain"),
    # Broken headers
    "header-huge": s_header_huge,
    "headers-endless": s_headers_endless,
    "status-endless": s_status_endless,
    # Redirects and playlists that lead nowhere
    "redirect-loop": redirect_to(lambda c: "/redirect-loop"),
    "redirect-file": redirect_to(lambda c: "file://" + c.server.mp3_path),
    "redirect-ftp": redirect_to(lambda c: f"ftp://{HOST}:9/tone.mp3"),
    "playlist-self.pls": playlist("pls", lambda c: [f"{c.base}/playlist-self.pls"]),
    "playlist-self.m3u": playlist("m3u", lambda c: [f"{c.base}/playlist-self.m3u"]),
    "playlist-ping.m3u": playlist("m3u", lambda c: [f"{c.base}/playlist-pong.pls"]),
    "playlist-pong.pls": playlist("pls", lambda c: [f"{c.base}/playlist-ping.m3u"]),
    "playlist-file.m3u": playlist("m3u", lambda c: ["file://" + c.server.mp3_path]),
    "playlist-file.pls": playlist("pls", lambda c: ["file://" + c.server.mp3_path]),
    "playlist-schemes.pls": playlist("pls", lambda c: [
        f"ftp://{HOST}:9/tone.mp3", f"gopher://{HOST}:9/tone.mp3", c.server.mp3_path]),
    "playlist-empty.pls": playlist("pls", lambda c: []),
    "playlist-garbage.m3u": s_playlist_garbage,
    # Servers that stall or hang up
    "stall-before-headers": s_stall_before_headers,
    "stall-after-headers": s_stall_after_headers,
    "stall-mid-stream": s_stall_mid_stream,
    "close-immediately": s_close_immediately,
    "close-after-status": s_close_after_status,
    # HTTP errors
    "status-404": status(404, "Not Found"),
    "status-500": status(500, "Internal Server Error"),
    "status-403": status(403, "Forbidden"),
}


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
