#!/usr/bin/env python3
"""An https server on loopback for the engine's TLS tests.

    tls_server.py CERT KEY

Listens on a free port of 127.0.0.1, prints that port on a line of its own,
and answers every connection whose handshake succeeds with an MP3 response
head and no body. Ends when its standard input closes or after 120 s.
"""
import select
import socket
import ssl
import sys
import time

LIFETIME_S = 120


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    deadline = time.monotonic() + LIFETIME_S
    while time.monotonic() < deadline:
        ready, _, _ = select.select([listener, sys.stdin], [], [], 1.0)
        if sys.stdin in ready and not sys.stdin.buffer.read1(1):
            return
        if listener not in ready:
            continue
        client, _ = listener.accept()
        client.settimeout(5)
        try:
            with context.wrap_socket(client, server_side=True) as tls:
                tls.recv(4096)
                tls.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")
        except (ssl.SSLError, OSError):
            client.close()  # the client refused the certificate


if __name__ == "__main__":
    main()
