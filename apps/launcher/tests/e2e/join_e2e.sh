#!/usr/bin/env bash
# End-to-end test of a join: the real program under Xvfb with its own session bus, in a
# network namespace that has only loopback. Its page calls join_server through the bridge for
# a loopback game server double; without a Steam client or a DayZ installation the launch
# takes the Steam road, and the Steam run URL reaches the desktop's handler of "steam:"
# addresses, here a recording program registered in a temporary data folder.
#   join_e2e.sh CORVALE_EXE GAME_SERVER_EXE
set -euo pipefail

source "$(dirname "$0")/common.sh"
e2e_enter "$0" "$@"
shift  # --stage=session
exe="$(realpath "$1")" server="$(realpath "$2")"

e2e_tmp
# No Steam folder and no DayZ installation are found in this home.
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
export XDG_CACHE_HOME="$tmp/cache" NO_COLOR=1
export CORVALE_LOG="corvale=debug,warn"
unset STEAM_API_KEY
export ROSTER_URL="http://127.0.0.1:9"  # nothing listens: the page's roster request fails fast
mkdir -p "$HOME" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cd "$tmp"

# The recording opener: the desktop's handler of steam: addresses writes what it is handed.
cat >"$tmp/record-steam-url" <<SH
#!/bin/sh
printf '%s\n' "\$1" >>"$tmp/opened.log"
SH
chmod +x "$tmp/record-steam-url"
cat >"$XDG_DATA_HOME/applications/corvale-e2e-steam.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recording Steam handler
Exec=$tmp/record-steam-url %u
MimeType=x-scheme-handler/steam;
NoDisplay=true
DESKTOP
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/steam=corvale-e2e-steam.desktop
LIST

"$server" 0 200 >"$tmp/server.log" 2>&1 &
pids+=($!)
wait_for_line "$tmp/server.log" "ready 127.0.0.1:" 20 || { fail "the game server double did not start"; show_logs; exit 1; }
addr="$(sed -n 's/^ready //p' "$tmp/server.log" | head -1)"

rc=0
CORVALE_SELF_TEST=join-server CORVALE_SELF_TEST_SERVER="$addr" timeout 120 "$exe" >"$tmp/app.log" 2>&1 || rc=$?
[[ "$rc" == 0 ]] || fail "the program ended with $rc"

url="steam://run/221100//-connect=127.0.0.1%20-port=2302%20-window"
want_reply="{\\\"reply\\\":{\\\"launched\\\":true,\\\"missing\\\":[],\\\"linked\\\":[],\\\"url\\\":\\\"$url\\\"}}"
grep -qF "self-test join_server result=\"$want_reply\"" "$tmp/app.log" || fail "the page did not get the join's reply"
# The handler runs on its own: give it a moment to write.
wait_for_line "$tmp/opened.log" "$url" 20 || fail "the Steam run URL did not reach the steam: handler"
[[ "$(wc -l <"$tmp/opened.log" 2>/dev/null || echo 0)" == 1 ]] || fail "the handler was started more than once"

if ((failures)); then
  show_logs
  echo "join_e2e: $failures failure(s)" >&2
  exit 1
fi
echo "join_e2e: ok"
