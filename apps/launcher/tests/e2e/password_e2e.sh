#!/usr/bin/env bash
# End-to-end test of saved passwords: the real program under Xvfb with its own session bus,
# gnome-keyring's Secret Service on it, in a network namespace that has only loopback. The
# roster double lists one server, which the fake fleet serves as password protected; the
# program's self-test types a password into the page's dialog and joins, then restarts, and the
# program after the restart reads the password back from the Secret Service. The password
# must never reach the log, local storage or the page's text.
#   password_e2e.sh CORVALE_EXE ROSTER_DOUBLE_EXE FLEET_EXE
set -euo pipefail

if [[ "${1:-}" != --stage=* ]]; then
  exec unshare -n -- "$0" --stage=netns "$@"
fi
stage="${1#--stage=}"; shift
exe="$(realpath "$1")" double="$(realpath "$2")" fleet="$(realpath "$3")"
if [[ "$stage" == netns ]]; then
  ip link set lo up
  home="$(mktemp -d)"
  mkdir -m 700 "$home/run"
  status=0
  HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" \
    dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --stage=session "$exe" "$double" "$fleet" || status=$?
  rm -rf "$home" 2>/dev/null || { sleep 1; rm -rf "$home" 2>/dev/null; } || true
  exit "$status"
fi

tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp" 2>/dev/null || { sleep 1; rm -rf "$tmp" 2>/dev/null; } || true
}
trap cleanup EXIT
export XDG_CACHE_HOME="$tmp/cache" NO_COLOR=1
export CORVALE_LOG="corvale=debug,warn"
unset STEAM_API_KEY
cd "$tmp"
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
wait_for_line() {  # FILE TEXT SECONDS
  local deadline=$((SECONDS + $3))
  while ((SECONDS < deadline)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
show_logs() { for f in "$tmp"/*.log; do echo "--- $f"; grep -v -e xdg-desktop-portal -e dbus-daemon "$f" | tail -30; done; }

# The login keyring, made and unlocked with this password; the daemon ends with the bus.
eval "$(printf 'e2e-keyring' | gnome-keyring-daemon --unlock --components=secrets)"

cat >"$tmp/servers.json" <<'JSON'
[{"query_addr":"127.0.0.1:27016","game_port":2302,"steam_id":90000000000000001,"name":"Corvale E2E Locked","map":"chernarusplus","players":12,"max_players":60,"bots":0,"version":"1.26.159040","os":"w","secure":true,"dedicated":true,"region":3,"keywords":{"first_person_only":false,"battleye":true,"private_hive":false,"external":false,"modded":false,"queue_size":null,"day_multiplier":null,"night_multiplier":null,"shard":null,"time":null},"suspected_fake":false}]
JSON
"$fleet" --count 1 --hosts 1 --ip 127.0.0.1 --port 27016 --lifetime 240 --password >"$tmp/fleet.log" 2>&1 &
pids+=("$!")
wait_for_line "$tmp/fleet.log" "ready" 20 || { fail "the fake fleet did not start"; show_logs; exit 1; }
"$double" "$tmp/servers.json" 240 0 >"$tmp/roster.log" 2>&1 &
pids+=("$!")
wait_for_line "$tmp/roster.log" "http://127.0.0.1:" 20 || { fail "the roster double did not start"; show_logs; exit 1; }

rc=0
ROSTER_URL="$(head -1 "$tmp/roster.log")" CORVALE_SELF_TEST=password timeout 200 "$exe" >"$tmp/app.log" 2>&1 || rc=$?
[[ "$rc" == 0 ]] || fail "the program ended with $rc"

saved="$(grep -F 'self-test password' "$tmp/app.log" | grep -F '\"step\":\"save\"' || true)"
read_back="$(grep -F 'self-test password' "$tmp/app.log" | grep -F '\"step\":\"read\"' || true)"
for want in '\"kept\":true' '\"shown\":false' '\"local\":false'; do
  [[ "$saved" == *"$want"* ]] || fail "the first run's report lacks $want: $saved"
done
for want in '\"matched\":true' '\"available\":true' '\"local\":false'; do
  [[ "$read_back" == *"$want"* ]] || fail "the report after the restart lacks $want: $read_back"
done
if grep -qF 'e2e-pass' "$tmp/app.log"; then fail "the password appears in the log"; fi
# The page's local storage and caches: everything the program wrote but the keyring's own files.
if grep -rqF --exclude-dir=keyrings 'e2e-pass' "$tmp/cache" "$XDG_DATA_HOME" 2>/dev/null; then
  fail "the password appears in the program's files"
fi

if ((failures)); then
  show_logs
  echo "password_e2e: $failures failure(s)" >&2
  exit 1
fi
grep -hF "self-test password" "$tmp/app.log" | sed "s/.*result=/password_e2e: /"
echo "password_e2e: ok"
