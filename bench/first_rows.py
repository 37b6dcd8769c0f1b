"""Start-up to a list on screen, run by first_rows.sh inside the namespace and the X session.

    first_rows.py CORVALE_EXE ROSTER_DOUBLE_EXE RUNS COUNT...

Each run starts the roster double with COUNT servers and the program as a new user (empty
data and cache folders), reads the program's log with the time of each line, and takes a
screenshot of the display every ~0.04 s (scaled down, kept in memory). Once the roster has
arrived and the screen has stopped changing, the settled frame is the reference:
- window shown: the first frame that is not the empty display;
- the page's ask: the core's log line for the page's first roster_list call; "ready" is the
  later of it and the roster's arrival (the core fetches the roster at start, so the page's
  ask usually comes after it, and from there on the list's way to the screen is timed);
- rows on screen: the list's rows are in the page once its first row asks for its probe (the
  core's log line for the first probe_server call; a dialog can cover the list, so the pixels
  alone cannot tell rows from their loading placeholders); the first frame from that line on
  that differs from the last frame before it is the rows painted.
Then the core's VmHWM/VmRSS and the web view process's are read from /proc: the held figures once
the resident sizes are steady (the web view gives back the reply's parse garbage over seconds).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, GdkPixbuf, GLib  # noqa: E402

SHOT_W, SHOT_H = 400, 250
PERIOD = 0.04
SETTLE_FRAMES = 50  # 2 s without change once the roster is there and the page has painted
# Frames are compared on every STRIDE-th byte, so that a screenshot and its comparisons fit in
# one period: at 0.1 s the rows' time was only known to within 0.1 s.
STRIDE = 4


def shot(root_window, width, height):
    pb = Gdk.pixbuf_get_from_window(root_window, 0, 0, width, height)
    if pb is None:
        return None
    small = pb.scale_simple(SHOT_W, SHOT_H, GdkPixbuf.InterpType.BILINEAR)
    # Every row without its padding: the frame is its colour bytes.
    data, stride, row = small.get_pixels(), small.get_rowstride(), SHOT_W * small.get_n_channels()
    return data if stride == row else b''.join(data[y * stride:y * stride + row] for y in range(SHOT_H))


def detailed(frame):
    """Whether a frame shows more than a plain background: the list's text and lines."""
    step = 7
    sample = frame[::step]
    common = max(set(sample), key=sample.count)
    return sum(1 for v in sample if abs(v - common) > 24) > 0.03 * len(sample)


def differs(a, b):
    """How many of the compared bytes of two frames differ, scaled to the whole frame."""
    return STRIDE * sum(1 for x, y in zip(a[::STRIDE], b[::STRIDE]) if abs(x - y) > 8)


def status_mib(pid, key):
    try:
        with open(f'/proc/{pid}/status') as f:
            for line in f:
                if line.startswith(key + ':'):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return float('nan')


def descendants(pid):
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def comm(pid):
    try:
        with open(f'/proc/{pid}/comm') as f:
            return f.read().strip()
    except OSError:
        return ''


def web_processes(pid):
    return [p for p in descendants(pid) if comm(p).startswith('WebKitWebProces')]


def keep_smaps(folder, count, pids):
    """Copies each web view process's memory map (/proc/PID/smaps) into FOLDER, one file per run."""
    os.makedirs(folder, exist_ok=True)
    for p in pids:
        try:
            with open(f'/proc/{p}/smaps') as f:
                text = f.read()
        except OSError:
            continue
        with open(f'{folder}/{count}-{p}.smaps', 'w') as out:
            out.write(text)


def wait_for_line(path, text, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open(path, errors='replace') as f:
                for line in f:
                    if text in line:
                        return line
        except OSError:
            pass
        time.sleep(0.05)
    return None


def one_run(exe, double, count):
    tmp = tempfile.mkdtemp(prefix='first-rows-')
    env = dict(os.environ)
    env.update(XDG_DATA_HOME=f'{tmp}/data', XDG_CACHE_HOME=f'{tmp}/cache', NO_COLOR='1',
               CORVALE_LOG='corvale=debug,zora_veve=info,warn')
    env.pop('STEAM_API_KEY', None)
    roster_log = f'{tmp}/roster.log'
    with open(roster_log, 'w') as out:
        roster = subprocess.Popen([double, '--servers', str(count), '--seconds', '300'],
                                  stdout=out, stderr=subprocess.STDOUT, cwd=tmp)
    url = wait_for_line(roster_log, 'http://127.0.0.1:', 120)
    if not url:
        roster.kill()
        raise SystemExit('first_rows: the roster double did not start')
    env['ROSTER_URL'] = url.strip()

    display = Gdk.Display.get_default()
    screen = display.get_default_screen()
    root_window = screen.get_root_window()
    width, height = root_window.get_width(), root_window.get_height()
    empty = shot(root_window, width, height)

    lines = []  # (seconds since start, text)
    start = time.monotonic()
    app = subprocess.Popen([exe], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=tmp)

    def read_log():
        for raw in app.stdout:
            lines.append((time.monotonic() - start, raw.decode(errors='replace').rstrip()))

    reader = threading.Thread(target=read_log, daemon=True)
    reader.start()

    def when(text):
        for t, line in lines:
            if text in line:
                return t
        return None

    frames = []  # (seconds, frame bytes)
    rss = []  # (seconds, the core's resident MiB)
    held_core = float('nan')
    deadline = start + 120
    same = 0
    window_frame, painted = None, False
    while time.monotonic() < deadline and app.poll() is None:
        t = time.monotonic() - start
        frame = shot(root_window, width, height)
        # The rows are in the page once the first row asks for its probe; before that, a
        # placeholder list can stay unchanged for seconds on a loaded machine.
        received = when('roster received from backend') is not None and \
            (when('probe_server called') is not None or t > 60)
        if frame is not None:
            if window_frame is None and differs(frame, empty) > 100:
                window_frame = frame
            if window_frame is not None and not painted and differs(frame, window_frame) > 100:
                painted = True
            # Settled: the roster is there, the page has painted, and nothing has changed since.
            if received and painted and frames and differs(frame, frames[-1][1]) < 20 and detailed(frame):
                same += 1
            else:
                same = 0
            frames.append((t, frame))
        rss.append((t, status_mib(app.pid, 'VmRSS')))
        if same >= SETTLE_FRAMES:
            break
        next_at = start + t + PERIOD
        time.sleep(max(0.0, next_at - time.monotonic()))
    settled_at = time.monotonic() - start
    # What the processes hold once the list is on screen: the web view's engine gives back the
    # reply's parse garbage over some seconds, so as for the core in app_memory.sh, "held" is read
    # once the resident sizes have stayed within 1 MiB for three one-second readings in a row
    # (at most 30 s); "early" is the web view's reading two seconds after the list settled.
    webs = web_processes(app.pid)

    def resident():
        return status_mib(app.pid, 'VmRSS') + sum(status_mib(p, 'VmRSS') for p in webs)

    time.sleep(2)
    early_web = sum(status_mib(p, 'VmRSS') for p in webs) if webs else float('nan')
    last, steady, waited = resident(), 0, 0
    while steady < 3 and waited < 30:
        time.sleep(1)
        waited += 1
        now = resident()
        steady = steady + 1 if abs(now - last) <= 1.0 else 0
        last = now
    peak_core, held_core = status_mib(app.pid, 'VmHWM'), status_mib(app.pid, 'VmRSS')
    peak_web = sum(status_mib(p, 'VmHWM') for p in webs) if webs else float('nan')
    held_web = sum(status_mib(p, 'VmRSS') for p in webs) if webs else float('nan')
    if os.environ.get('FIRST_ROWS_SMAPS'):
        keep_smaps(os.environ['FIRST_ROWS_SMAPS'], count, webs)
    app.terminate()
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()
    roster.terminate()
    roster.wait()
    subprocess.run(['rm', '-rf', tmp], check=False, stderr=subprocess.DEVNULL)

    received = when('roster received from backend')
    asked = when('roster_list called')
    window = next((t for t, f in frames if differs(f, empty) > 100), None)
    result = dict(count=count, window=window, paint=None, received=received, asked=asked, rows=None,
                  peak_core=peak_core, held_core=held_core, peak_web=peak_web, held_web=held_web,
                  early_web=early_web, settled=settled_at)
    if window is None or received is None or not frames:
        return result
    if os.environ.get('FIRST_ROWS_LOG'):
        with open(os.environ['FIRST_ROWS_LOG'], 'a') as out:
            out.write('core resident MiB: ' + ' '.join(f'{t:.1f}:{m:.0f}' for t, m in rss) + '\n')
            for t, line in lines:
                out.write(f'{t:8.3f} {line}\n')
    if os.environ.get('FIRST_ROWS_FRAMES'):
        keep = os.environ['FIRST_ROWS_FRAMES']
        os.makedirs(keep, exist_ok=True)
        for t, f in frames:
            pb = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(f), GdkPixbuf.Colorspace.RGB, False, 8,
                                                 SHOT_W, SHOT_H, len(f) // SHOT_H)
            pb.savev(f'{keep}/{count}-{t:06.2f}.png', 'png', [], [])
    # The page's first painted frame: the first that differs from the window's first frame.
    first_window = next(f for t, f in frames if t >= window)
    result['paint'] = next((t for t, f in frames if t > window and differs(f, first_window) > 100), window)
    rows_in_page = when('probe_server called')
    if rows_in_page is None:
        return result
    before = [f for t, f in frames if t < rows_in_page]
    after = [(t, f) for t, f in frames if t >= rows_in_page]
    if not after:
        return result
    result['rows'] = after[0][0]
    if before:
        result['rows'] = next((t for t, f in after if differs(f, before[-1]) > 100), after[0][0])
    return result


def fmt(v, unit=''):
    return '-' if v is None or v != v else f'{v:.2f}{unit}' if unit == 's' else f'{v:.0f}'


def ready_gap(r):
    """From the later of the roster's arrival and the page's ask to the rows on screen."""
    if r['rows'] is None or r['received'] is None:
        return None
    return r['rows'] - max(r['received'], r['asked'] if r['asked'] is not None else r['received'])


def main():
    exe, double, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    counts = [int(c) for c in sys.argv[4:]]
    header = f"{'servers':>8} {'window':>8} {'page':>8} {'roster':>8} {'asked':>8} {'rows':>8} {'rows-roster':>11} {'rows-ready':>10} " \
             f"{'core peak':>10} {'core held':>10} {'web peak':>9} {'web early':>9} {'web held':>9}"
    print(header)
    for count in counts:
        results = []
        for _ in range(runs):
            r = one_run(exe, double, count)
            results.append(r)
            gap = r['rows'] - r['received'] if r['rows'] is not None and r['received'] is not None else None
            print(f"{count:>8} {fmt(r['window'], 's'):>8} {fmt(r['paint'], 's'):>8} {fmt(r['received'], 's'):>8} {fmt(r['asked'], 's'):>8} {fmt(r['rows'], 's'):>8} "
                  f"{fmt(gap, 's'):>11} {fmt(ready_gap(r), 's'):>10} {fmt(r['peak_core']):>10} {fmt(r['held_core']):>10} "
                  f"{fmt(r['peak_web']):>9} {fmt(r['early_web']):>9} {fmt(r['held_web']):>9}", flush=True)

        def med(key):
            vals = [r[key] for r in results if r[key] is not None and r[key] == r[key]]
            return statistics.median(vals) if vals else None

        gaps = [r['rows'] - r['received'] for r in results if r['rows'] is not None and r['received'] is not None]
        gap = statistics.median(gaps) if gaps else None
        readies = [g for g in (ready_gap(r) for r in results) if g is not None]
        ready = statistics.median(readies) if readies else None
        print(f"{'median':>8} {fmt(med('window'), 's'):>8} {fmt(med('paint'), 's'):>8} {fmt(med('received'), 's'):>8} {fmt(med('asked'), 's'):>8} {fmt(med('rows'), 's'):>8} "
              f"{fmt(gap, 's'):>11} {fmt(ready, 's'):>10} {fmt(med('peak_core')):>10} {fmt(med('held_core')):>10} "
              f"{fmt(med('peak_web')):>9} {fmt(med('early_web')):>9} {fmt(med('held_web')):>9}", flush=True)
    print('seconds from start (page: its first painted frame; roster: the core has it; asked: the page asked for it; '
          'rows: the list painted; rows-ready: rows less the later of roster and asked); memory in MiB (VmHWM peak, VmRSS held once steady; web early: 2 s after the list settled); web = the web view processes')


if __name__ == '__main__':
    main()
