#!/usr/bin/python3
"""The desktop's settings portal for the end-to-end tests: owns org.freedesktop.portal.Desktop on
the session bus and serves org.freedesktop.portal.Settings with one setting,
org.freedesktop.appearance color-scheme (0 no preference, 1 prefer dark, 2 prefer light), given
as the first argument. Each line on stdin is a new value, announced with SettingChanged; it
prints "ready" once it owns the name and "set N" after each change.
"""
import sys

from gi.repository import Gio, GLib

SETTINGS_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
GROUP, KEY, PATH = "org.freedesktop.appearance", "color-scheme", "/org/freedesktop/portal/desktop"
scheme = int(sys.argv[1]) if len(sys.argv) > 1 else 0
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def on_call(connection, sender, path, interface, method, params, invocation):
    value = GLib.Variant("u", scheme)
    if method == "ReadAll":
        invocation.return_value(GLib.Variant("(a{sa{sv}})", ({GROUP: {KEY: value}},)))
    elif params.unpack() != (GROUP, KEY):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
    elif method == "Read":  # the older method wraps the value once more
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))
    else:
        invocation.return_value(GLib.Variant("(v)", (value,)))


def on_get_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 2)


node = Gio.DBusNodeInfo.new_for_xml(SETTINGS_XML)
bus.register_object(PATH, node.interfaces[0], on_call, on_get_property, None)


def on_line(channel, condition):
    global scheme
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    scheme = int(line)
    bus.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                    GLib.Variant("(ssv)", (GROUP, KEY, GLib.Variant("u", scheme))))
    bus.flush_sync(None)
    print(f"set {scheme}", flush=True)
    return True


def on_name_acquired(connection, name):
    print("ready", flush=True)


Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_name_acquired, None)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
loop = GLib.MainLoop()
loop.run()
