#!/usr/bin/python3
"""A window to drag files from, as a file manager would: it offers the paths given as arguments
as a text/uri-list. Prints {"ready": true} once it is on screen, at the top-left corner."""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402

uris = [Gio.File.new_for_path(path).get_uri() for path in sys.argv[1:]]

window = Gtk.Window(title="quenbly-test-drag-source")
window.set_default_size(200, 100)
window.move(0, 0)
source = Gtk.EventBox()
source.add(Gtk.Label(label="files"))
source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
source.drag_source_add_uri_targets()
source.connect("drag-data-get", lambda widget, context, data, info, time: data.set_uris(uris))
window.add(source)
window.connect("destroy", Gtk.main_quit)


def on_mapped(*_):
    print(json.dumps({"ready": True}), flush=True)


window.connect("map-event", on_mapped)
window.show_all()
Gtk.main()
