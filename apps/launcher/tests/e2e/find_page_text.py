"""Waits until the running program's window shows a text, read through the accessibility bus
(AT-SPI), which sees the web view's rendered page.

    find_page_text.py APPLICATION TEXT SECONDS

Exit status 0 when an accessible name or text of APPLICATION contains TEXT, 1 when SECONDS
pass first (the texts seen are printed to standard error).
"""
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402


def texts(node, depth=0):
    if node is None or depth > 80:
        return
    try:
        name = node.get_name()
        if name:
            yield name
    except Exception:
        pass
    try:
        text = Atspi.Accessible.get_text_iface(node)
        if text is not None:
            yield Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))
    except Exception:
        pass
    try:
        count = node.get_child_count()
    except Exception:
        count = 0
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from texts(child, depth + 1)


def main():
    application, wanted, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    deadline = time.time() + seconds
    last = []
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name() != application:
                continue
            last = list(texts(app))
            if any(wanted in t for t in last):
                return 0
        time.sleep(0.5)
    print('find_page_text: %r not shown; texts seen: %r' % (wanted, last[:40]), file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main())
