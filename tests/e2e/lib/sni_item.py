#!/usr/bin/env python3
"""Read and drive a StatusNotifierItem on the session bus, as a tray host does.

Usage:
  sni_item.py items                    the watcher's registered items, one a line
  sni_item.py host-registered          exit 0 when the watcher has a host
  sni_item.py get ITEM NAME            a property: Title, Id, Status, Category,
                                       ToolTip (its title field) or IconPixmap
                                       (grey, yellow, red or unknown, then figures)
  sni_item.py activate ITEM            a left click as the host sends it
  sni_item.py menu ITEM                the menu's top entries: "ID<TAB>LABEL",
                                       a separator as "ID<TAB>-"
  sni_item.py menu-click ITEM LABEL    click the top entry with that label
  sni_item.py watch ITEM               print "tooltip<TAB>TEXT", "icon<TAB>COLOUR"
                                       and "status<TAB>STATUS" now and after each
                                       change the item announces; runs until killed
  sni_item.py notifications FILE       the Notify calls in a dbus-monitor log:
                                       "APP_NAME<TAB>DESKTOP_ENTRY<TAB>SUMMARY<TAB>BODY"

ITEM is an entry of the watcher's list, "BUS_NAME/OBJECT_PATH".
"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from icon_colour import classify  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
CALL_TIMEOUT_MS = 5000
OPAQUE_ALPHA = 128  # pixels of the icon that count for its colour


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(connection, name, path, interface, method, args=None, reply_type=None):
    return connection.call_sync(name, path, interface, method, args,
                                GLib.VariantType.new(reply_type) if reply_type else None,
                                Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)


def prop(connection, name, path, interface, key):
    reply = call(connection, name, path, "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", (interface, key)), "(v)")
    return reply.unpack()[0]


def split_item(item):
    """A watcher lists an item as "NAME/PATH", or as its bus name alone
    (GNOME's AppIndicator watcher) when it lives at the usual path."""
    slash = item.find("/")
    if slash < 0:
        return item, "/StatusNotifierItem"
    return item[:slash], item[slash:]


def pixmap_colour(pixmaps):
    """The colour word of the largest pixmap (ARGB32, network byte order)."""
    if not pixmaps:
        return "none pixmaps=0"
    width, height, data = max(pixmaps, key=lambda p: p[0] * p[1])
    data = bytes(data)
    opaque = [data[i + 1:i + 4] for i in range(0, width * height * 4, 4)
              if data[i] >= OPAQUE_ALPHA]
    word, coloured, yellow, red, total = classify(opaque)
    return f"{word} coloured={coloured} yellow={yellow} red={red} opaque={total} size={width}x{height}"


def item_property(connection, item, key):
    name, path = split_item(item)
    value = prop(connection, name, path, ITEM_INTERFACE, key)
    if key == "ToolTip":
        return value[2]
    if key == "IconPixmap":
        return pixmap_colour(value)
    return str(value)


def menu_entries(connection, item):
    name, path = split_item(item)
    menu_path = prop(connection, name, path, ITEM_INTERFACE, "Menu")
    layout = call(connection, name, menu_path, MENU_INTERFACE, "GetLayout",
                  GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()[1]
    entries = []
    for child in layout[2]:
        entry_id, properties, _ = child
        if properties.get("visible", True) is False:
            continue
        if properties.get("type") == "separator":
            entries.append((entry_id, "-"))
        else:
            entries.append((entry_id, properties.get("label", "").replace("&", "")))
    return menu_path, entries


def menu_click(connection, item, label):
    name, _ = split_item(item)
    menu_path, entries = menu_entries(connection, item)
    for entry_id, entry_label in entries:
        if entry_label == label:
            call(connection, name, menu_path, MENU_INTERFACE, "Event",
                 GLib.Variant("(isvu)", (entry_id, "clicked", GLib.Variant("s", ""), 0)))
            return
    sys.exit(f"no menu entry '{label}' in {[e[1] for e in entries]}")


def watch(connection, item):
    name, path = split_item(item)
    readers = {"NewToolTip": ("tooltip", "ToolTip"), "NewIcon": ("icon", "IconPixmap"),
               "NewStatus": ("status", "Status")}

    def show(word, key):
        try:
            print(f"{word}\t{item_property(connection, item, key)}", flush=True)
        except GLib.Error as error:
            print(f"error\t{key}: {error.message}", flush=True)

    def on_signal(_connection, _sender, _path, _interface, member, _args):
        if member in readers:
            show(*readers[member])

    connection.signal_subscribe(name, ITEM_INTERFACE, None, path, None,
                                Gio.DBusSignalFlags.NONE, on_signal)
    for word, key in readers.values():
        show(word, key)
    GLib.MainLoop().run()


def notifications(path):
    """Notify calls in dbus-monitor's text: the arguments in order."""
    calls, current, want_entry_value, entry_key = [], None, False, None
    with open(path, encoding="utf-8", errors="replace") as log:
        for raw in log:
            line = raw.strip()
            if line.startswith("method call") and "member=Notify" in line:
                current = {"strings": [], "desktop-entry": ""}
                calls.append(current)
                continue
            if current is None:
                continue
            if line.startswith(("method call", "signal", "method return", "error")):
                current = None
                continue
            if line.startswith("string "):
                text = line[len("string "):].strip('"')
                if want_entry_value:
                    current[entry_key] = text
                    want_entry_value = False
                elif text == "desktop-entry":
                    want_entry_value, entry_key = True, "desktop-entry"
                elif len(current["strings"]) < 4:
                    current["strings"].append(text)
            elif line.startswith("variant") and want_entry_value and "string" in line:
                current[entry_key] = line.split("string", 1)[1].strip().strip('"')
                want_entry_value = False
    for notify in calls:
        app_name, _icon, summary, body = (notify["strings"] + [""] * 4)[:4]
        print(f"{app_name}\t{notify['desktop-entry']}\t{summary}\t{body}")


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    command = args[0]
    if command == "notifications" and len(args) == 2:
        notifications(args[1])
        return
    connection = bus()
    if command == "items":
        for item in prop(connection, WATCHER, WATCHER_PATH, WATCHER,
                         "RegisteredStatusNotifierItems"):
            print(item)
    elif command == "host-registered":
        sys.exit(0 if prop(connection, WATCHER, WATCHER_PATH, WATCHER,
                           "IsStatusNotifierHostRegistered") else 1)
    elif command == "get" and len(args) == 3:
        print(item_property(connection, args[1], args[2]))
    elif command == "activate" and len(args) == 2:
        name, path = split_item(args[1])
        call(connection, name, path, ITEM_INTERFACE, "Activate", GLib.Variant("(ii)", (0, 0)))
    elif command == "menu" and len(args) == 2:
        for entry_id, label in menu_entries(connection, args[1])[1]:
            print(f"{entry_id}\t{label}")
    elif command == "menu-click" and len(args) == 3:
        menu_click(connection, args[1], args[2])
    elif command == "watch" and len(args) == 2:
        watch(connection, args[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
