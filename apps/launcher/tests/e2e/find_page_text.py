"""Waits until the running program's window shows a text, read through the accessibility bus
(AT-SPI), which sees the web view's rendered page.

    find_page_text.py APPLICATION TEXT SECONDS [--regex] [--click]

Exit status 0 when an accessible name or text of APPLICATION contains TEXT (with --regex: a
text matches the regular expression TEXT), 1 when SECONDS pass first (the texts seen are
printed to standard error). With --click the first accessible whose name or text holds TEXT
and offers an action gets its first action done (a click on a row of the page).
"""
import re
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402


def own_texts(node):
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


def nodes(node, depth=0):
    if node is None or depth > 80:
        return
    yield node
    try:
        count = node.get_child_count()
    except Exception:
        count = 0
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from nodes(child, depth + 1)


def texts(node):
    for n in nodes(node):
        yield from own_texts(n)


def click(app, wanted):
    """Does the first action of the innermost-first accessible that offers one and holds WANTED."""
    for n in nodes(app):
        if not any(wanted in t for t in own_texts(n)):
            continue
        target = n
        while target is not None:
            try:
                action = Atspi.Accessible.get_action_iface(target)
                if action is not None and Atspi.Action.get_n_actions(action) > 0:
                    return Atspi.Action.do_action(action, 0)
            except Exception:
                pass
            try:
                target = target.get_parent()
            except Exception:
                target = None
    return False


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    flags = {a for a in sys.argv[1:] if a.startswith('--')}
    application, wanted, seconds = args[0], args[1], float(args[2])
    matches = (lambda t: re.search(wanted, t) is not None) if '--regex' in flags else (lambda t: wanted in t)
    deadline = time.time() + seconds
    last = []
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name() != application:
                continue
            last = list(texts(app))
            if any(matches(t) for t in last):
                if '--click' not in flags or click(app, wanted):
                    return 0
        time.sleep(0.5)
    print('find_page_text: %r not shown; texts seen: %r' % (wanted, last[:40]), file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main())
