#!/usr/bin/env python3
"""Give a wlroots compositor's seat a pointer, as plugging in a mouse does.

Usage: wayland_pointer.py

A compositor started without input devices (a headless sway) has a seat
without the pointer capability: its clients bind no wl_pointer, and a click
made with `swaymsg seat seat0 cursor press` reaches nobody. This client
connects to $WAYLAND_DISPLAY (a name in $XDG_RUNTIME_DIR or an absolute
path), makes one virtual pointer on the default seat through
zwlr_virtual_pointer_manager_v1, prints "ready" once the compositor has it,
and holds it until it is stopped (SIGTERM) or the compositor goes. It sends
no motion or button itself: the clicks go through the compositor's own
cursor. The Wayland wire protocol is spoken directly (no bindings needed):
each message is the object id, then the size and opcode in one word, then
the arguments, all in the machine's byte order.
"""
import os
import signal
import socket
import struct
import sys

DISPLAY_ID = 1
DISPLAY_SYNC, DISPLAY_GET_REGISTRY = 0, 1
DISPLAY_ERROR = 0
REGISTRY_BIND = 0
REGISTRY_GLOBAL = 0
CALLBACK_DONE = 0
MANAGER_CREATE_VIRTUAL_POINTER = 0
MANAGER_INTERFACE = "zwlr_virtual_pointer_manager_v1"
MANAGER_VERSION = 1


def socket_path():
    name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
    if name.startswith("/"):
        return name
    return os.path.join(os.environ["XDG_RUNTIME_DIR"], name)


def string_arg(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


class Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = DISPLAY_ID + 1

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, object_id, opcode, payload=b""):
        size = 8 + len(payload)
        self.sock.sendall(struct.pack("=II", object_id, (size << 16) | opcode) + payload)

    def events(self):
        while True:
            while len(self.buffer) >= 8:
                object_id, word = struct.unpack_from("=II", self.buffer)
                size = word >> 16
                if len(self.buffer) < size:
                    break
                payload = self.buffer[8:size]
                self.buffer = self.buffer[size:]
                yield object_id, word & 0xFFFF, payload
            data = self.sock.recv(65536)
            if not data:
                return
            self.buffer += data

    def roundtrip(self, on_event):
        """Sync, handing every event before the sync's answer to on_event."""
        callback = self.new_id()
        self.send(DISPLAY_ID, DISPLAY_SYNC, struct.pack("=I", callback))
        for object_id, opcode, payload in self.events():
            if object_id == callback and opcode == CALLBACK_DONE:
                return
            if object_id == DISPLAY_ID and opcode == DISPLAY_ERROR:
                _, code = struct.unpack_from("=II", payload)
                sys.exit(f"wayland_pointer: protocol error {code}")
            on_event(object_id, opcode, payload)
        sys.exit("wayland_pointer: the compositor closed the connection")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    connection = Connection(socket_path())
    registry = connection.new_id()
    connection.send(DISPLAY_ID, DISPLAY_GET_REGISTRY, struct.pack("=I", registry))
    globals_seen = {}

    def on_global(object_id, opcode, payload):
        if object_id != registry or opcode != REGISTRY_GLOBAL:
            return
        name, length = struct.unpack_from("=II", payload)
        interface = payload[8:8 + length - 1].decode()
        globals_seen[interface] = name

    connection.roundtrip(on_global)
    if MANAGER_INTERFACE not in globals_seen:
        sys.exit(f"wayland_pointer: the compositor has no {MANAGER_INTERFACE}")
    manager = connection.new_id()
    connection.send(registry, REGISTRY_BIND,
                    struct.pack("=I", globals_seen[MANAGER_INTERFACE]) + string_arg(MANAGER_INTERFACE)
                    + struct.pack("=II", MANAGER_VERSION, manager))
    pointer = connection.new_id()
    # A null seat: the compositor's default one.
    connection.send(manager, MANAGER_CREATE_VIRTUAL_POINTER, struct.pack("=II", 0, pointer))
    connection.roundtrip(lambda *_: None)
    print("ready", flush=True)
    for _ in connection.events():
        pass


if __name__ == "__main__":
    main()
