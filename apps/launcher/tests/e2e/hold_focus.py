#!/usr/bin/env python3
"""Keeps the keyboard focus on a small window of its own, so that the program under test runs
with its window in the background (there is no window manager under Xvfb to move the focus).
Prints "holding focus" once its window is the active one; runs until it is killed."""
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="focus holder")
window.set_default_size(200, 100)
announced = False


def keep_focus():
    global announced
    if window.is_active():
        if not announced:
            print("holding focus", flush=True)
            announced = True
    else:
        window.present()
    return True


window.show_all()
window.present()
GLib.timeout_add(200, keep_focus)
Gtk.main()
