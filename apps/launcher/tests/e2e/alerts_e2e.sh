#!/usr/bin/env bash
# End-to-end test of alerts: the real program under Xvfb with its own session bus, in a
# network namespace that has only loopback. Its page watches a full server; a loopback game
# server double answers with a free slot; the alerts task raises the alert, shows it through
# the fake notification service, which clicks it; the click must reach the page as the join
# link of that server, and the page must have received the "alert" event.
#   alerts_e2e.sh CORVALE_EXE FLEET_EXE NOTIFICATIONS_EXE
set -euo pipefail

source "$(dirname "$0")/common.sh"
e2e_enter "$0" "$@"
shift  # --stage=session
exe="$(realpath "$1")" fleet="$(realpath "$2")" notifications="$(realpath "$3")"
here="$(cd "$(dirname "$0")" && pwd)"

e2e_tmp
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" NO_COLOR=1
export CORVALE_LOG="corvale=debug,warn"
unset STEAM_API_KEY
export ROSTER_URL="http://127.0.0.1:9"  # nothing listens: the page's roster request fails fast
cd "$tmp"

"$notifications" --click --lifetime 200 >"$tmp/notifications.log" 2>&1 &
pids+=($!)
wait_for_line "$tmp/notifications.log" "ready" 20 || { fail "the notification service did not start"; show_logs; exit 1; }
# The page's self-test watches 127.0.0.1:2303 as full; this server there has room.
"$fleet" --count 1 --port 2303 --lifetime 200 --seed 1 >"$tmp/fleet.log" 2>&1 &
pids+=($!)
wait_for_line "$tmp/fleet.log" "ready 1" 20 || { fail "the game server double did not start"; show_logs; exit 1; }

# A notification is shown only while the program's window is in the background.
/usr/bin/python3 "$here/hold_focus.py" >"$tmp/focus.log" 2>&1 &
pids+=($!)
wait_for_line "$tmp/focus.log" "holding focus" 30 || { fail "no window took the focus"; show_logs; exit 1; }

rc=0
CORVALE_SELF_TEST=alert timeout 120 "$exe" >"$tmp/app.log" 2>&1 || rc=$?
[[ "$rc" == 0 ]] || fail "the program ended with $rc"

grep -qF 'alert alert="Alert { reason: Slot, query_addr: \"127.0.0.1:2303\", game_port: 2302, server: \"x\" }"' "$tmp/app.log" \
  || fail "no alert logged"
grep -qF "notification id=1 summary=There's a slot open body=x" "$tmp/notifications.log" \
  || fail "the notification was not shown with the alert's texts"
report="$(grep -F "self-test join" "$tmp/app.log" || true)"
for want in '\"joined\":\"127.0.0.1:2303\"' \
  '\"alerts\":[{\"reason\":\"slot\",\"query_addr\":\"127.0.0.1:2303\",\"game_port\":2302,\"server\":\"x\"}]'; do
  [[ "$report" == *"$want"* ]] || fail "the page's report lacks $want"
done
if grep -qF "could not show a notification" "$tmp/app.log"; then fail "a notification failed"; fi

if ((failures)); then
  show_logs
  echo "alerts_e2e: $failures failure(s)" >&2
  exit 1
fi
echo "alerts_e2e: ok"
