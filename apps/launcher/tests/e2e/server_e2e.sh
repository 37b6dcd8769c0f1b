#!/usr/bin/env bash
# End-to-end test of the server list: the real program under Xvfb with its own session bus,
# in a network namespace that has only loopback. Its page asks for the roster through the
# bridge; the core fetches it from the loopback roster service double; what the page then
# shows is read back through the accessibility bus. Then the same with a double that fails,
# whose error must reach the page as the command error's message. With the fake fleet
# answering for the listed server, the row shows its live ping, and a click on the row opens
# its details (the details section read from the server, once the core serves server_details).
#   server_e2e.sh CORVALE_EXE ROSTER_DOUBLE_EXE [FLEET_EXE]
set -euo pipefail

source "$(dirname "$0")/common.sh"
# The accessibility bus of the session puts its socket in the runtime folder.
e2e_enter --own-runtime "$0" "$@"
shift  # --stage=session
exe="$(realpath "$1")" double="$(realpath "$2")" fleet="${3:+$(realpath "$3")}"
here="$(cd "$(dirname "$0")" && pwd)"

e2e_tmp
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" NO_COLOR=1
export CORVALE_LOG="corvale=debug,zora_veve::roster=info,warn"
unset STEAM_API_KEY
cd "$tmp"
app_id="com.ostrand.corvale"

cat >"$tmp/servers.json" <<'JSON'
[{"query_addr":"127.0.0.1:27016","game_port":2302,"steam_id":90000000000000001,"name":"Corvale E2E Alpha","map":"chernarusplus","players":12,"max_players":60,"bots":0,"version":"1.26.159040","os":"w","secure":true,"dedicated":true,"region":3,"keywords":{"first_person_only":false,"battleye":true,"private_hive":false,"external":false,"modded":false,"queue_size":null,"day_multiplier":null,"night_multiplier":null,"shard":null,"time":null},"suspected_fake":false}]
JSON

# One run: the double (answering STATUS, 0 for the list), the program, and the page text to
# wait for; then, for the list, the live ping and the details of the row.  run NAME STATUS TEXT
run() {
  local name="$1" status="$2" text="$3"
  "$double" "$tmp/servers.json" 120 "$status" >"$tmp/$name-roster.log" 2>&1 &
  local roster=$!
  pids+=("$roster")
  if ! wait_for_line "$tmp/$name-roster.log" "http://127.0.0.1:" 20; then
    fail "$name: the roster double did not start"; return
  fi
  ROSTER_URL="$(head -1 "$tmp/$name-roster.log")" "$exe" >"$tmp/$name-app.log" 2>&1 &
  local app=$!
  pids+=("$app")
  if ! /usr/bin/python3 "$here/find_page_text.py" "$app_id" "$text" 90; then
    fail "$name: the page did not show '$text'"
  fi
  if [[ "$name" == list && -n "$fleet" ]]; then
    # The row's live answer: its ping in milliseconds.
    /usr/bin/python3 "$here/find_page_text.py" "$app_id" '^[0-9]+ms$' 60 --regex || fail "list: no live ping in the row"
    # Opening the row shows its details panel with what the row knows ...
    /usr/bin/python3 "$here/find_page_text.py" "$app_id" "$text" 30 --click || fail "list: the row could not be clicked"
    /usr/bin/python3 "$here/find_page_text.py" "$app_id" "query port 27016" 30 || fail "list: no details panel"
    # ... and, where the core serves server_details, what the server itself said (its measured ping).
    if grep -qa 'server_details' "$exe"; then
      /usr/bin/python3 "$here/find_page_text.py" "$app_id" '^[0-9]+ ms$' 30 --regex || fail "list: the details were not read"
    else
      echo "server_e2e: the core has no server_details yet; the details read from the server are not checked"
    fi
  fi
  # The double reports its requests every 100 ms, so the page may be quicker than its log.
  wait_for_line "$tmp/$name-roster.log" "request GET /roster user-agent=vada-vivariri/" 10 \
    || fail "$name: the roster double saw no roster request"
  grep -qF "using the roster service" "$tmp/$name-app.log" || fail "$name: roster source not logged"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  kill "$roster" 2>/dev/null || true
  wait "$roster" 2>/dev/null || true
}

# 0. The fake fleet answers for the listed server (127.0.0.1:27016).
if [[ -n "$fleet" ]]; then
  "$fleet" --count 1 --hosts 1 --ip 127.0.0.1 --port 27016 --lifetime 240 --list "$tmp/fleet.txt" >"$tmp/fleet.log" 2>&1 &
  pids+=("$!")
  wait_for_line "$tmp/fleet.log" "ready" 20 || fail "the fake fleet did not start"
fi
# 1. The roster reaches the page and is shown as a row.
run list 0 "Corvale E2E Alpha"
# 2. A refresh that fails with nothing cached: the page shows the command error's message.
run error 503 "Steam returned HTTP 503"

if ((failures)); then
  show_logs
  echo "server_e2e: $failures failure(s)" >&2
  exit 1
fi
echo "server_e2e: ok"
