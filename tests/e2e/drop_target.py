#!/usr/bin/python3
"""A window to drop on, as a file manager or a chat would be: it takes a text/uri-list and prints
{"uris": [...]} for each drop. Prints {"ready": true} once it is on screen, at the top-left corner."""
import json

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

window = Gtk.Window(title="quenbly-test-drop-target")
window.set_default_size(200, 100)
window.move(0, 0)
target = Gtk.EventBox()
target.add(Gtk.Label(label="drop here"))
target.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
target.drag_dest_add_uri_targets()


def on_data(widget, context, x, y, data, info, time):
    print(json.dumps({"uris": data.get_uris()}), flush=True)


target.connect("drag-data-received", on_data)
window.add(target)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *_: print(json.dumps({"ready": True}), flush=True))
window.show_all()
Gtk.main()
