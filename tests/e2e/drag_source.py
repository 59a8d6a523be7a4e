#!/usr/bin/env python3
"""A drag source as file managers are: a small window at the top left of the screen that offers the files
named on its command line as a text/uri-list. Prints "ready" once shown and "drag-end" when a drag ends."""
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, Gio, Gtk  # noqa: E402

uris = [Gio.File.new_for_path(p).get_uri() for p in sys.argv[1:]]

window = Gtk.Window(title='Drag source')
window.set_default_size(160, 100)
window.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label='files'))
window.add(box)

box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
targets = Gtk.TargetList.new([])
targets.add_uri_targets(0)
box.drag_source_set_target_list(targets)


def on_data_get(_widget, _context, data, _info, _time):
    data.set_uris(uris)


def on_drag_end(_widget, _context):
    print('drag-end', flush=True)


def on_shown(_widget):
    print('ready', flush=True)


box.connect('drag-data-get', on_data_get)
box.connect('drag-end', on_drag_end)
window.connect('map-event', lambda w, _e: on_shown(w))
window.connect('destroy', Gtk.main_quit)
window.show_all()
Gtk.main()
