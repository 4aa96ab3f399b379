#!/usr/bin/python3
"""A desktop panel's tray for the end-to-end tests: owns org.kde.StatusNotifierWatcher on the
session bus (so indicators register with it instead of falling back to an XEmbed icon) and answers
the test on stdin/stdout, one JSON object per line:

  {"op": "item"}              -> {"icon": IconName, "title": Title, "menu": tree of the menu}
  {"op": "click", "id": N}    -> {} after sending "clicked" to menu item N

Once an item has registered it prints {"registered": "<bus name><object path>"}.
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
items = []  # (bus name, object path)


def reply(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        # Items name either their object path (then the sender is the bus name) or their bus name.
        item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        items.append(item)
        connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                               "StatusNotifierItemRegistered", GLib.Variant("(s)", (item[0] + item[1],)))
        reply({"registered": item[0] + item[1]})
    invocation.return_value(None)


def on_get_property(connection, sender, path, interface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [name + path for name, path in items])
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def call(name, path, interface, method, args, reply_type):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply_type),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def menu_tree(layout):
    item_id, properties, children = layout
    node = {"id": item_id, **properties}
    if children:
        node["children"] = [menu_tree(child) for child in children]
    return node


def handle(request):
    name, path = items[-1]
    properties = "org.freedesktop.DBus.Properties"
    read = lambda member: call(name, path, properties, "Get",
                               GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", member)), "(v)")[0]
    menu_path = read("Menu")
    if request["op"] == "item":
        _, layout = call(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                         GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return {"icon": read("IconName"), "title": read("Title"), "menu": menu_tree(layout)}
    if request["op"] == "click":
        call(name, menu_path, "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (request["id"], "clicked", GLib.Variant("i", 0), 0)), "()")
        return {}
    return {"error": "unknown op"}


def on_stdin(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    try:
        reply(handle(json.loads(line)))
    except Exception as error:  # the test sees the failure as text
        reply({"error": str(error)})
    return True


node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get_property, None)
owned = Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: reply({"ready": True}), lambda *_: reply({"error": "name taken"}))
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  on_stdin)
loop.run()
