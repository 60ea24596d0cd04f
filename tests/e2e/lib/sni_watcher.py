#!/usr/bin/env python3
"""A StatusNotifier tray and nothing else, on the session bus: owns
org.kde.StatusNotifierWatcher, says a host is registered, and lists the
items that register, as KDE's Plasma without its XEmbed bridge or GNOME's
AppIndicator extension with legacy icons off. Prints "watching" once the name
is owned, then "registered<TAB>ENTRY" and "unregistered<TAB>ENTRY" as items
come and go. Runs until killed.

Usage: sni_watcher.py
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_PATH = "/StatusNotifierItem"  # where an item that gives only its bus name lives
INTERFACE_XML = f"""
<node>
  <interface name="{WATCHER}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Watcher:
    def __init__(self, connection):
        self.connection = connection
        self.items = {}  # entry "BUS_NAME/PATH" -> id of the watch on its bus name

    def say(self, line):
        print(line, flush=True)

    def emit(self, signal, entry):
        self.connection.emit_signal(None, WATCHER_PATH, WATCHER, signal,
                                    GLib.Variant("(s)", (entry,)))

    def register_item(self, sender, service):
        name, path = (sender, service) if service.startswith("/") else (service, ITEM_PATH)
        entry = name + path
        if entry in self.items:
            return
        self.items[entry] = Gio.bus_watch_name_on_connection(
            self.connection, name, Gio.BusNameWatcherFlags.NONE, None,
            lambda _c, _n: self.unregister_item(entry))
        self.say(f"registered\t{entry}")
        self.emit("StatusNotifierItemRegistered", entry)

    def unregister_item(self, entry):
        watch = self.items.pop(entry, None)
        if watch is None:
            return
        Gio.bus_unwatch_name(watch)
        self.say(f"unregistered\t{entry}")
        self.emit("StatusNotifierItemUnregistered", entry)

    def on_call(self, _connection, sender, _path, _interface, method, args, invocation):
        if method == "RegisterStatusNotifierItem":
            self.register_item(sender, args.unpack()[0])
        invocation.return_value(None)

    def on_get(self, _connection, _sender, _path, _interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", list(self.items))
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)


def main():
    if len(sys.argv) != 1:
        sys.exit(__doc__)
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    watcher = Watcher(connection)
    interface = Gio.DBusNodeInfo.new_for_xml(INTERFACE_XML).interfaces[0]
    connection.register_object(WATCHER_PATH, interface, watcher.on_call, watcher.on_get, None)
    loop = GLib.MainLoop()

    def on_name_lost(_connection, _name):
        print("the watcher's name is not ours", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                   lambda _c, _n: watcher.say("watching"), on_name_lost)
    loop.run()
    sys.exit(1)


if __name__ == "__main__":
    main()
