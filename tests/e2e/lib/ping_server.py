#!/usr/bin/env python3
"""A listener-ping endpoint on loopback that writes down every request.

Usage: ping_server.py --port-file FILE --record FILE [--port N]

Listens on 127.0.0.1 (a free port unless --port is given), writes the port
to --port-file once it accepts connections, and appends one line per request
to --record:  <seconds since the epoch> <method> <path with query>
Every request gets "200 OK" with a short body. Runs until it is stopped.
"""
import argparse
import http.server
import os
import threading
import time


def make_handler(record_path, lock):
    class PingHandler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def _answer(self):
            with lock, open(record_path, "a", encoding="utf-8") as record:
                record.write(f"{time.time():.3f} {self.command} {self.path}\n")
            body = b"ok\n"
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        do_GET = _answer
        do_HEAD = _answer
        do_POST = _answer

        def log_message(self, *args):
            pass

    return PingHandler


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    open(args.record, "a", encoding="utf-8").close()
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", args.port), make_handler(args.record, threading.Lock()))
    server.daemon_threads = True
    partial = args.port_file + ".part"
    with open(partial, "w", encoding="utf-8") as port_file:
        port_file.write(f"{server.server_address[1]}\n")
    os.replace(partial, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
