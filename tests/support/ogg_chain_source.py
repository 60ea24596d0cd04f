#!/usr/bin/env python3
"""Feed Icecast a chained Ogg stream: the given Ogg files one after another,
round and round, each one a new link of the chain, paced in real time.

This is how Ogg radio changes tracks: every link starts with its own headers
(and so its own comments, sample rate and channel count). Each time a file is
sent again its pages get a fresh serial number, so consecutive links never
share one. A file that is itself chained (as a capture of an Ogg station is)
is sent as the links it holds, each begun by its first page (BOS). Links may
be Vorbis or Opus.

Usage: ogg_chain_source.py --host H --port P --mount /M --password-env VAR FILE...
The source password is read from the environment variable VAR so it never
shows in a process list.
"""
import argparse
import base64
import os
import socket
import struct
import sys
import time

OGG_CAPTURE = b"OggS"
OGG_HEADER_SIZE = 27
CONNECT_TIMEOUT_S = 5.0
SEND_TIMEOUT_S = 10.0
# Send this far ahead of real time so Icecast never runs dry.
LEAD_S = 0.5


def _crc_table():
    table = []
    for i in range(256):
        r = i << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04C11DB7) if r & 0x80000000 else (r << 1)
        table.append(r & 0xFFFFFFFF)
    return table


CRC_TABLE = _crc_table()


def ogg_crc(data: bytes) -> int:
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ CRC_TABLE[((crc >> 24) & 0xFF) ^ b]
    return crc


class Page:
    """One Ogg page, split so its serial number can be rewritten."""

    def __init__(self, raw: bytes):
        self.raw = bytearray(raw)

    @property
    def granule(self) -> int:
        return struct.unpack_from("<q", self.raw, 6)[0]

    @property
    def body(self) -> bytes:
        segments = self.raw[26]
        return bytes(self.raw[OGG_HEADER_SIZE + segments:])

    def with_serial(self, serial: int) -> bytes:
        page = bytearray(self.raw)
        struct.pack_into("<I", page, 14, serial)
        struct.pack_into("<I", page, 22, 0)
        struct.pack_into("<I", page, 22, ogg_crc(bytes(page)))
        return bytes(page)


def split_pages(data: bytes):
    """The Ogg pages at the start of data, in order, each as its bytes; they
    end where no page begins."""
    pages = []
    pos = 0
    while pos + OGG_HEADER_SIZE <= len(data) and data[pos:pos + 4] == OGG_CAPTURE:
        segments = data[pos + 26]
        lacing = data[pos + OGG_HEADER_SIZE:pos + OGG_HEADER_SIZE + segments]
        size = OGG_HEADER_SIZE + segments + sum(lacing)
        pages.append(data[pos:pos + size])
        pos += size
    return pages


def read_pages(path: str):
    data = open(path, "rb").read()
    raw = split_pages(data)
    pos = sum(len(page) for page in raw)
    if pos + OGG_HEADER_SIZE <= len(data):
        raise ValueError(f"{path}: no Ogg page at byte {pos}")
    return [Page(page) for page in raw]


OGG_BOS = 0x02
OPUS_GRANULE_RATE = 48000  # Opus counts granules at 48 kHz whatever it was made at


def split_links(pages):
    """The pages of a file as its links: each begins at a first page (BOS)."""
    links = []
    for page in pages:
        if page.raw[5] & OGG_BOS or not links:
            links.append([])
        links[-1].append(page)
    return links


def granule_rate(pages) -> int:
    """Granules per second, from the identification header on the first page."""
    body = pages[0].body
    if body[:7] == b"\x01vorbis":
        return struct.unpack_from("<I", body, 12)[0]
    if body[:8] == b"OpusHead":
        return OPUS_GRANULE_RATE
    raise ValueError("first page is neither a Vorbis nor an Opus identification header")


def connect(host: str, port: int, mount: str, password: str) -> socket.socket:
    sock = socket.create_connection((host, port), timeout=CONNECT_TIMEOUT_S)
    auth = base64.b64encode(f"source:{password}".encode()).decode()
    request = (
        f"PUT {mount} HTTP/1.1\r\n"
        f"Host: {host}:{port}\r\n"
        f"Authorization: Basic {auth}\r\n"
        "User-Agent: lumenharbor-rig-chain\r\n"
        "Content-Type: application/ogg\r\n"
        "Ice-Name: Lumenharbor rig chain\r\n"
        "Ice-Public: 0\r\n"
        "Expect: 100-continue\r\n"
        "\r\n"
    )
    sock.sendall(request.encode())
    answer = b""
    while b"\r\n\r\n" not in answer and len(answer) < 4096:
        chunk = sock.recv(4096)
        if not chunk:
            break
        answer += chunk
    status = answer.split(b"\r\n", 1)[0]
    if b" 100 " not in status and b" 200 " not in status:
        raise ConnectionError(f"Icecast refused the source: {status!r}")
    sock.settimeout(SEND_TIMEOUT_S)
    return sock


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--mount", required=True)
    parser.add_argument("--password-env", required=True)
    parser.add_argument("--rounds", type=int, default=0, help="0 = forever")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    password = os.environ.get(args.password_env)
    if not password:
        print(f"{args.password_env} is not set", file=sys.stderr)
        return 2
    links = [(pages, granule_rate(pages)) for f in args.files for pages in split_links(read_pages(f))]

    sock = connect(args.host, args.port, args.mount, password)
    start = time.monotonic()
    sent_s = 0.0  # audio time sent so far, over all links
    serial = int.from_bytes(os.urandom(4), "little")
    round_no = 0
    while args.rounds == 0 or round_no < args.rounds:
        for pages, rate in links:
            serial = (serial + 1) & 0xFFFFFFFF
            link_start_s = sent_s
            for page in pages:
                if page.granule >= 0:
                    sent_s = link_start_s + page.granule / rate
                ahead = sent_s - (time.monotonic() - start)
                if ahead > LEAD_S:
                    time.sleep(ahead - LEAD_S)
                sock.sendall(page.with_serial(serial))
        round_no += 1
    sock.close()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (OSError, ValueError) as exc:
        print(f"ogg_chain_source: {exc}", file=sys.stderr)
        sys.exit(1)
