#!/usr/bin/env bash
# Start-up to a list on screen: the release program under Xvfb with its own session bus, in a
# network namespace with only loopback, against the roster service double serving 300 and
# 30,000 generated servers (or the counts given). For each run it prints, in seconds from the
# program's start: the window on screen, the core having the roster ("roster received"), and
# the first frame where the list's rows are painted (from screenshots of the display every
# ~0.04 s, compared with the settled list); then the core's peak and held memory and the web
# view process's. Runs RUNS times per count (default 3) and prints each run and the median.
# FIRST_ROWS_SMAPS=DIR keeps each web view process's memory map (/proc/PID/smaps) as read for
# the held figure, one file per run, to see where that memory lies. FIRST_ROWS_EXE=PATH runs
# another build of the program (a copy of the program with its web-process/ folder beside it),
# to compare two builds run for run.
#   bench/first_rows.sh [RUNS] [COUNT...]   (after: cmake --preset release && cmake --build --preset release)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=../tests/quiet_bus.sh
source "$root/tests/quiet_bus.sh"
if [[ "${1:-}" != --stage=* ]]; then
  exec unshare -n -- "$0" --stage=netns "$@"
fi
stage="${1#--stage=}"; shift
if [[ "$stage" == netns ]]; then
  ip link set lo up
  runtime="$(mktemp -d)"
  chmod 700 "$runtime"
  # A session bus that starts no services: on a desktop the session's services (a session
  # manager, the desktop portal) already run and answer at once, while here GTK's start would
  # wait seconds for the portal to be started on demand. FIRST_ROWS_BUS=standard keeps the
  # standard session bus, with that wait.
  bus=()
  if [[ "${FIRST_ROWS_BUS:-}" != standard ]]; then
    bus=(--config-file="$(quiet_bus_config "$runtime")")
  fi
  status=0
  XDG_RUNTIME_DIR="$runtime" xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session "${bus[@]}" -- "$0" --stage=session "$@" || status=$?
  rm -rf "$runtime" 2>/dev/null || true
  exit "$status"
fi

exe="${FIRST_ROWS_EXE:-$root/build/release/apps/launcher/corvale}"
double="$root/build/release/tests/fakes/roster_service/fake_roster_service"
for f in "$exe" "$double"; do
  [[ -x "$f" ]] || { echo "first_rows: $f is missing: build the release preset first" >&2; exit 2; }
done
runs="${1:-3}"; shift || true
counts=("$@")
((${#counts[@]})) || counts=(300 30000)
# Debian's python has the GObject bindings the screenshots need.
FIRST_ROWS_FRAMES="${FIRST_ROWS_FRAMES:-}" FIRST_ROWS_LOG="${FIRST_ROWS_LOG:-}" FIRST_ROWS_SMAPS="${FIRST_ROWS_SMAPS:-}" exec /usr/bin/python3 "$root/bench/first_rows.py" "$exe" "$double" "$runs" "${counts[@]}"
