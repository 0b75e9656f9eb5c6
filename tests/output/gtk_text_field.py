#!/usr/bin/python3
# A GTK 3 window with one focused text field, for the injector's tests: prints
# "active" once the field has the keyboard focus and "text:<text>" on every
# change of the field, on standard output.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

GLib.set_prgname("wispel-gtk-field")
window = Gtk.Window(title="GTK text field")
window.set_default_size(600, 60)
entry = Gtk.Entry()
window.add(entry)


def changed(field):
    sys.stdout.write("text:" + field.get_text() + "\n")
    sys.stdout.flush()


def focused(field, event):
    sys.stdout.write("active\n")
    sys.stdout.flush()
    return False


entry.connect("changed", changed)
entry.connect("focus-in-event", focused)
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()
Gtk.main()
