#!/usr/bin/env bash
# Whole-program memory with a large roster: the release program under Xvfb with its own
# session bus, in a network namespace with only loopback, against the roster service double
# serving N generated servers (default 30,000), and once against an empty roster. For each it
# waits until the roster has reached the page and the program has settled, then prints the
# program's own process peak (VmHWM) and what it holds (VmRSS), from /proc. The web view's
# helper processes are not counted.
#   bench/app_memory.sh [SERVERS]     (after: cmake --preset release && cmake --build --preset release)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ "${1:-}" != --stage=* ]]; then
  exec unshare -n -- "$0" --stage=netns "$@"
fi
stage="${1#--stage=}"; shift
servers="${1:-30000}"
if [[ "$stage" == netns ]]; then
  ip link set lo up
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --stage=session "$servers"
fi

exe="$root/build/release/apps/launcher/corvale"
double="$root/build/release/tests/fakes/roster_service/fake_roster_service"
for f in "$exe" "$double"; do
  [[ -x "$f" ]] || { echo "app_memory: $f is missing: build the release preset first" >&2; exit 2; }
done

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp" 2>/dev/null || { sleep 1; rm -rf "$tmp" 2>/dev/null; } || true
}
trap cleanup EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" NO_COLOR=1
export CORVALE_LOG="corvale=debug,zora_veve=info,warn"
unset STEAM_API_KEY
cd "$tmp"

wait_for_line() {  # FILE TEXT SECONDS
  local deadline=$((SECONDS + $3))
  while ((SECONDS < deadline)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
status_mib() {  # PID KEY
  awk -v key="$2:" '$1 == key { printf "%.1f", $2 / 1024 }' "/proc/$1/status"
}

# One run against a double serving COUNT servers; prints "COUNT peak held".
measure() {
  local count="$1"
  "$double" --servers "$count" --seconds 300 >"$tmp/roster-$count.log" 2>&1 &
  local roster=$!
  pids+=("$roster")
  wait_for_line "$tmp/roster-$count.log" "http://127.0.0.1:" 120 \
    || { echo "app_memory: the roster double did not start" >&2; exit 1; }
  ROSTER_URL="$(head -1 "$tmp/roster-$count.log")" "$exe" >"$tmp/app-$count.log" 2>&1 &
  local app=$!
  pids+=("$app")
  wait_for_line "$tmp/app-$count.log" "roster received from backend" 180 \
    || { echo "app_memory: no roster arrived"; tail -20 "$tmp/app-$count.log"; exit 1; } >&2
  # The reply goes to the page after the records are stored; wait until the resident size has
  # not changed for three seconds in a row.
  local last="" same=0
  while ((same < 3)); do
    sleep 1
    local now
    now="$(status_mib "$app" VmRSS)"
    if [[ "$now" == "$last" ]]; then same=$((same + 1)); else same=0; fi
    last="$now"
  done
  echo "$count $(status_mib "$app" VmHWM) $(status_mib "$app" VmRSS)"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  kill "$roster" 2>/dev/null || true
  wait "$roster" 2>/dev/null || true
}

printf '%-10s %12s %12s\n' servers "peak MiB" "held MiB"
for count in 0 "$servers"; do
  read -r n peak held < <(measure "$count")
  printf '%-10s %12s %12s\n' "$n" "$peak" "$held"
done
