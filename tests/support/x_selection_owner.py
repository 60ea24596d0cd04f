#!/usr/bin/env python3
"""Print the window id that owns an X selection, or 0 when it has none.

Usage: x_selection_owner.py SELECTION   (display taken from $DISPLAY)
Exit status 2 when the display cannot be opened. A tray host is up once
_NET_SYSTEM_TRAY_S0 has an owner.
"""
import ctypes
import ctypes.util
import sys


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: x_selection_owner.py SELECTION", file=sys.stderr)
        return 2
    path = ctypes.util.find_library("X11") or "libX11.so.6"
    xlib = ctypes.CDLL(path)
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = xlib.XOpenDisplay(None)
    if not display:
        print("cannot open display", file=sys.stderr)
        return 2
    atom = xlib.XInternAtom(display, sys.argv[1].encode(), 0)
    owner = xlib.XGetSelectionOwner(display, atom)
    xlib.XCloseDisplay(display)
    print(owner)
    return 0


if __name__ == "__main__":
    sys.exit(main())
