#!/usr/bin/env python3
"""Serves the rig's rigctl on a loopback port, for a test program that cannot
start and wait for a Linux program itself (the Windows build under Wine).

    rigctl_bridge.py --port-file FILE --rigctl PATH

One request per connection: a line "RIGCTL LIMIT_S COUNT", then COUNT
arguments, each as its length in bytes on a line and its bytes. The answer
is rigctl's exit status on a line (-1 when it was killed after LIMIT_S),
then its standard output and error together; then the bridge closes.
rigctl inherits the bridge's environment (RIG_DIR and the rest).
"""
import argparse
import os
import socket
import subprocess
import tempfile
import threading

REQUEST_LIMIT_S = 10  # to read a whole request
MAX_LIMIT_S = 600


def read_line(reader):
    line = reader.readline(4096)
    if not line.endswith(b"\n"):
        raise ValueError("request cut short")
    return line[:-1].decode()


def read_request(connection):
    reader = connection.makefile("rb")
    word, limit_s, count = read_line(reader).split(" ")
    if word != "RIGCTL":
        raise ValueError("not a rigctl request")
    args = []
    for _ in range(int(count)):
        length = int(read_line(reader))
        arg = reader.read(length)
        if len(arg) != length:
            raise ValueError("argument cut short")
        args.append(os.fsdecode(arg))
    return min(int(limit_s), MAX_LIMIT_S), args


def run_rigctl(rigctl, args, limit_s):
    # The output goes to a file, not a pipe: a recorder that rigctl leaves
    # running would hold a pipe open.
    with tempfile.TemporaryFile(dir=os.environ.get("RIG_DIR")) as out:
        child = subprocess.Popen([rigctl] + args, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.STDOUT)
        try:
            status = child.wait(timeout=limit_s)
            if status < 0:
                status = 128 - status  # ended by a signal, as a shell tells it
            note = b""
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            status = -1
            note = b"\n(rigctl killed after its time limit)"
        out.seek(0)
        return status, out.read() + note


def serve(connection, rigctl):
    with connection:
        connection.settimeout(REQUEST_LIMIT_S)
        try:
            limit_s, args = read_request(connection)
        except (OSError, ValueError) as error:
            connection.sendall(b"2\nrigctl bridge: bad request: " + str(error).encode() + b"\n")
            return
        status, output = run_rigctl(rigctl, args, limit_s)
        connection.settimeout(REQUEST_LIMIT_S)
        try:
            connection.sendall(str(status).encode() + b"\n" + output)
        except OSError:
            pass  # the test gave up waiting


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--rigctl", required=True)
    options = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(options.port_file + ".tmp", "w") as port_file:
        port_file.write(str(listener.getsockname()[1]))
    os.replace(options.port_file + ".tmp", options.port_file)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, options.rigctl), daemon=True).start()


if __name__ == "__main__":
    main()
