#!/usr/bin/env bash
# End-to-end test of saved passwords: the real program under Xvfb with its own session bus,
# gnome-keyring's Secret Service on it, in a network namespace that has only loopback. The
# roster double lists one server, which the fake fleet serves as password protected; the
# program's self-test types a password into the page's dialog and joins, then restarts, and the
# program after the restart reads the password back from the Secret Service. The password
# must never reach the log, local storage or the page's text.
#   password_e2e.sh CORVALE_EXE ROSTER_DOUBLE_EXE FLEET_EXE
set -euo pipefail

source "$(dirname "$0")/common.sh"
# The keyring keeps its files in the session's home and its socket in the runtime folder.
e2e_enter --own-home "$0" "$@"
shift  # --stage=session
exe="$(realpath "$1")" double="$(realpath "$2")" fleet="$(realpath "$3")"

e2e_tmp
export XDG_CACHE_HOME="$tmp/cache" NO_COLOR=1
export CORVALE_LOG="corvale=debug,warn"
unset STEAM_API_KEY
cd "$tmp"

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
