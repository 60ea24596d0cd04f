"""The fault server's scenarios: what each path of fault_server.py serves.

SCENARIOS maps a path (without the leading "/") to a function that writes
the answer on a connection (fault_server.Connection: send, send_head,
send_body, send_icy_stream, wait_for_client_close, param, wants_metadata,
base, host; the server's audio as conn.server.mp3, .ogg, .marked,
.marked_chain, .garbage, and .mp3_path). Good streams (plain, "ICY 200 OK",
chunked, playlists) and bad ones (garbage, truncated frames, wrong types,
broken icy-metaint, metadata of every length, huge or endless headers,
redirect loops, playlists pointing at themselves or at other schemes,
stalls before and after the headers, closes mid-frame, HTTP errors).

"/marked" serves the --marked MP3 (silence, then a tone from MARK_S on) with
a metadata block at the frame where the tone starts, so a recording shows
whether a title is reported when it is heard. "/marked-chain" does the same
for Ogg: the --marked-chain file is a silent link followed by a tone link.
"""
import os
import random
import subprocess
import threading
import time

from ogg_chain_source import split_pages

HUGE_HEADER_BYTES = 1024 * 1024
CHUNK_BYTES = 4096       # one piece of a chunked body, of an endless status line
DEFAULT_METAINT = 16000
MP3_TITLE = "StreamTitle='Fault Server Tone';StreamUrl='';"
MARK_S = 3.0  # where the tone of the --marked file starts
MP3_FRAME_SAMPLES = 1152
MP3_RATE = 44100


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


def s_status_lines_endless(conn):
    """A new answer's status line, again and again, inside one head."""
    while True:
        conn.send(b"HTTP/1.1 200 OK\r\n" * 100)


def s_interim_endless(conn):
    """Interim answers for ever, the real one never."""
    while True:
        conn.send(b"HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n" * 100)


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


LIQUIDSOAP_CAPTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "audio", "tests",
                                  "data", "liquidsoap_three_links.opus")


def s_liquidsoap_chain(conn):
    """Chained Ogg Opus as Liquidsoap's own encoder writes it (the capture in
    audio/tests/data): a 40 ms untitled link, then "Link One", "Link Two" and
    "Link Three", each link ending with a zero-length packet."""
    with open(LIQUIDSOAP_CAPTURE, "rb") as f:
        data = f.read()
    conn.send_head(headers=[("Content-Type", "application/ogg")])
    conn.send_body(data)


def s_ogg_damaged_page(conn):
    """The Ogg tone with 8 bytes overwritten inside the page that holds its
    middle: that page's checksum fails, the pages around it are whole."""
    pages = split_pages(conn.server.ogg)
    last_granule = int.from_bytes(pages[-1][6:14], "little", signed=True)
    middle = next(i for i, p in enumerate(pages)
                  if int.from_bytes(p[6:14], "little", signed=True) >= last_granule // 2)
    page = bytearray(pages[middle])
    body = 27 + page[26]
    at = body + (len(page) - body) // 2
    page[at:at + 8] = bytes(b ^ 0x5A for b in page[at:at + 8])
    pages[middle] = bytes(page)
    conn.send_head(headers=[("Content-Type", "application/ogg")])
    conn.send_body(b"".join(pages))


def s_ogg_then_garbage(conn):
    """The Ogg tone's headers and first audio page, then random bytes without
    end (until the client leaves or the connection's limits are reached)."""
    pages = split_pages(conn.server.ogg)
    conn.send_head(headers=[("Content-Type", "application/ogg")])
    conn.send_body(b"".join(pages[:3]))
    while True:
        conn.send_body(conn.server.garbage)


def id3v2_tag(total, declared=None):
    """An ID3v2.3 tag of total bytes: a title frame and a cover picture of
    random bytes. declared: the size its header claims instead."""
    size = (declared or total) - 10
    header = b"ID3\x03\x00\x00" + bytes((size >> shift) & 0x7F for shift in (21, 14, 7, 0))
    title = b"TIT2\x00\x00\x00\x05\x00\x00\x03Tone"
    fields = b"\x00image/jpeg\x00\x03\x00"
    picture = random.Random(7).randbytes(total - 10 - len(title) - 10 - len(fields))
    apic = b"APIC" + (len(fields) + len(picture)).to_bytes(4, "big") + b"\x00\x00" + fields + picture
    return header + title + apic


def s_id3_tagged(conn):
    """The MP3 file behind an ID3v2 tag with cover art of ?kb=N KiB (default
    2048); ?declared_kb=N: the tag's header claims N KiB."""
    total = max(1, min(32 * 1024, int(conn.param("kb", "2048")))) * 1024
    declared = max(0, min(64 * 1024, int(conn.param("declared_kb", "0")))) * 1024
    conn.send_head(headers=audio_headers(conn))
    conn.send_body(id3v2_tag(total, declared or None) + conn.server.mp3)


def s_icy_br_overstated(conn):
    """The 128k MP3 over and over, sent in real time as a live station does,
    under an icy-br header that declares ?br=K kbit/s (640). ?burst=N sends
    the first N bytes at once, as Icecast does on connect (0); the stream
    ends after ?seconds=S (60)."""
    frames = mp3_frames(conn.server.mp3)
    frame_s = MP3_FRAME_SAMPLES / MP3_RATE
    burst = int(conn.param("burst", "0"))
    seconds = min(300.0, float(conn.param("seconds", "60")))
    conn.send_head(headers=audio_headers(conn) + [("icy-br", conn.param("br", "640"))])
    start = time.monotonic()
    ahead_s = 0.0  # audio sent, in seconds
    i = 0
    pending = bytearray()
    while len(pending) < burst:
        pending += frames[i % len(frames)]
        i += 1
        ahead_s += frame_s
    start -= ahead_s
    while ahead_s < seconds:
        due_s = time.monotonic() - start
        while ahead_s <= due_s:
            pending += frames[i % len(frames)]
            i += 1
            ahead_s += frame_s
        if pending:
            conn.send(bytes(pending))
            pending.clear()
        time.sleep(0.05)


RELABEL_BURST_BYTES = 64 * 1024  # what Icecast sends at once on connect
_relabel_aac = {}
_relabel_aac_lock = threading.Lock()


def relabel_body(conn, kind):
    """mp3: the MP3 file 8 times over (24 s; ?loops=N: N times); aac: the
    same in AAC (ADTS frames, 128 kbit/s, made once with ffmpeg); ogg: the
    Ogg file; junk: random bytes; text: an HTML page over and over;
    A-then-B: A cut short, then B (a station that switched formats)."""
    server = conn.server
    if kind == "aac":
        with _relabel_aac_lock:
            if server.mp3_path not in _relabel_aac:
                _relabel_aac[server.mp3_path] = subprocess.run(
                    ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", server.mp3_path,
                     "-c:a", "aac", "-b:a", "128k", "-f", "adts", "-"],
                    capture_output=True, check=True, timeout=60).stdout
        return _relabel_aac[server.mp3_path] * int(conn.param("loops", "8"))
    if "-then-" in kind:  # a station that switched formats
        first, _, then = kind.partition("-then-")
        return relabel_body(conn, first)[:-1024] + relabel_body(conn, then)
    page = b"<html><head><title>Stream</title></head><body>Listen live!</body></html>\n"
    return {"mp3": server.mp3 * int(conn.param("loops", "8")), "ogg": server.ogg, "junk": server.garbage,
            "text": page * (len(server.garbage) // len(page))}[kind]


def s_relabelled(conn):
    """/relabelled?body=B&type=T: the body B (see relabel_body) under the
    Content-Type T, as misconfigured servers label streams. ?join=N starts at
    its byte N, as a listener joins a live stream mid-frame (0); ?kbps=K sends
    the first 64 KB at once and the rest at K kbit/s, as a live station does
    (0: all at once)."""
    data = relabel_body(conn, conn.param("body", "mp3"))[int(conn.param("join", "0")):]
    conn.send_head(headers=[("Content-Type", conn.param("type", "audio/mpeg"))])
    rate = int(conn.param("kbps", "0")) * 1000 / 8
    start, sent = time.monotonic(), 0
    while sent < len(data):
        due = len(data) if rate <= 0 else RELABEL_BURST_BYTES + int((time.monotonic() - start) * rate)
        if due <= sent:
            time.sleep(0.05)
            continue
        end = min(len(data), due, sent + CHUNK_BYTES)
        conn.send(data[sent:end])
        sent = end


def s_paced(conn):
    """The MP3 tone over and over, sent as a station under strain sends it.
    ?burst=N bytes go at once, as Icecast sends on connect (65536); then each
    of ?steps=STEP:S,... in turn for S seconds: a per cent of real time
    (100, 85; 0 is a freeze that sends nothing), "uneven" (all that is due,
    at real time overall, after pauses of 10 to 400 ms) or "trickle" (one
    byte every ?every=E seconds, 4). The server closes after the last step;
    a client that leaves is noticed at once (conn.sleep)."""
    frames = mp3_frames(conn.server.mp3)
    audio = b"".join(frames)
    bytes_per_s = len(audio) * MP3_RATE / (len(frames) * MP3_FRAME_SAMPLES)
    every = max(0.1, float(conn.param("every", "4")))
    rng = random.Random(7)
    pos = 0

    def take(count):
        nonlocal pos
        out = bytearray()
        while len(out) < count:
            piece = audio[pos:pos + count - len(out)]
            out += piece
            pos = (pos + len(piece)) % len(audio)
        return bytes(out)

    conn.send_head(headers=audio_headers(conn))
    conn.send(take(int(conn.param("burst", "65536"))))
    for step in conn.param("steps", "100:2.7,trickle:60").split(","):
        kind, _, seconds = step.partition(":")
        start = time.monotonic()
        end = start + min(120.0, float(seconds))
        if kind == "trickle":
            while time.monotonic() + every <= end:
                conn.sleep(every)
                conn.send(take(1))
            conn.sleep(end - time.monotonic())
            continue
        rate = bytes_per_s * (100.0 if kind == "uneven" else float(kind)) / 100.0
        sent = 0
        while (now := time.monotonic()) < end:
            due = int((now - start) * rate)
            if due > sent:
                conn.send(take(due - sent))
                sent = due
            conn.sleep(min(end - now, rng.uniform(0.01, 0.4) if kind == "uneven" else 0.05))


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
    "redirect-ftp": redirect_to(lambda c: f"ftp://{c.host}:9/tone.mp3"),
    "playlist-self.pls": playlist("pls", lambda c: [f"{c.base}/playlist-self.pls"]),
    "playlist-self.m3u": playlist("m3u", lambda c: [f"{c.base}/playlist-self.m3u"]),
    "playlist-ping.m3u": playlist("m3u", lambda c: [f"{c.base}/playlist-pong.pls"]),
    "playlist-pong.pls": playlist("pls", lambda c: [f"{c.base}/playlist-ping.m3u"]),
    "playlist-file.m3u": playlist("m3u", lambda c: ["file://" + c.server.mp3_path]),
    "playlist-file.pls": playlist("pls", lambda c: ["file://" + c.server.mp3_path]),
    "playlist-schemes.pls": playlist("pls", lambda c: [
        f"ftp://{c.host}:9/tone.mp3", f"gopher://{c.host}:9/tone.mp3", c.server.mp3_path]),
    "playlist-empty.pls": playlist("pls", lambda c: []),
    "playlist-garbage.m3u": s_playlist_garbage,
    # An entry longer than what the engine reads of a playlist: cut, it would
    # still name the good stream (a fragment is not sent).
    "playlist-long-entry.m3u": playlist("m3u", lambda c: [f"{c.base}/mp3#" + "x" * (96 * 1024)]),
    "status-lines-endless": s_status_lines_endless,
    "interim-endless": s_interim_endless,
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
    # Damaged or odd packets in Ogg: skipped, the rest plays
    "liquidsoap-chain": s_liquidsoap_chain,
    "ogg-damaged-page": s_ogg_damaged_page,
    "ogg-then-garbage": s_ogg_then_garbage,
    # MP3 behind an ID3v2 tag with cover art, as files are
    "id3-tagged": s_id3_tagged,
    # A live MP3 stream whose icy-br says five times what it sends
    "icy-br-overstated": s_icy_br_overstated,
    # Audio or not under a label that may be wrong: the bytes must decide
    "relabelled": s_relabelled,
    # A station that cannot keep up: a byte every few seconds after some audio
    # (a read time-out never passes), and the freezes and slow spells that must
    # play on
    "paced": s_paced,
}
