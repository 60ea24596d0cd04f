#!/usr/bin/env python3
"""The windows (views) in a sway layout tree, as `swaymsg -t get_tree` gives it.

Usage: swaymsg -t get_tree | sway_views.py
Prints one line per view, tiled or floating, on every workspace:
    PID<TAB>APP_ID<TAB>SHELL<TAB>X Y WIDTH HEIGHT<TAB>TITLE
SHELL is xdg_shell for a native Wayland client, xwayland for an X client;
the place is the client's own surface on the screen, sway's title bar and
borders left out.
"""
import json
import sys


def views(node):
    if node.get("pid") is not None and node.get("type") in ("con", "floating_con"):
        yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)


def main():
    for view in views(json.load(sys.stdin)):
        rect, inner = view["rect"], view["window_rect"]
        place = f"{rect['x'] + inner['x']} {rect['y'] + inner['y']} {inner['width']} {inner['height']}"
        print("\t".join([str(view["pid"]), view.get("app_id") or "", view.get("shell") or "", place,
                         view.get("name") or ""]))


if __name__ == "__main__":
    main()
