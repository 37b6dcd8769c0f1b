#!/usr/bin/env bash
# End-to-end test of the desktop program: starts the real corvale under Xvfb with its own
# session bus, inside a network namespace that has only loopback (the join link names a
# public address). Uses the development build's self-test hook (CORVALE_SELF_TEST).
#   shell_e2e.sh CORVALE_EXE
set -euo pipefail

source "$(dirname "$0")/common.sh"
e2e_enter "$0" "$@"
shift  # --stage=session
exe="$(realpath "$1")"

e2e_tmp
# A download that escaped the shell would land in this home, not the user's.
mkdir -p "$tmp/home"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" NO_COLOR=1
export CORVALE_LOG="corvale=debug,warn"
cd "$tmp"
link="duvezuzedev://join/8.8.8.8:2302"
expect_line() {  # FILE TEXT DESCRIPTION
  grep -qF -- "$2" "$1" || fail "$3: no line with '$2' in $1"
}
wait_pid() {  # PID SECONDS -> sets rc
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    if ((SECONDS >= deadline)); then kill "$1"; wait "$1" || true; rc=timeout; return; fi
    sleep 0.2
  done
  rc=0; wait "$1" || rc=$?
}

# 1. First start: the page is served from the asset table and answers through the bridge.
CORVALE_SELF_TEST=join "$exe" >"$tmp/first.log" 2>&1 &
first=$!
if ! wait_for_line "$tmp/first.log" "self-test page" 90; then
  fail "the first start's page did not report"
  show_logs; kill "$first" 2>/dev/null || true; exit 1
fi
page="$(grep -F "self-test page" "$tmp/first.log")"
# The program's own process draws nothing with OpenGL: with the page shown, no GL driver
# (a vendor's EGL or GLX library, a DRI driver) is loaded in it; the web process has its own.
gl="$(grep -oE '/(lib(EGL|GLX)_[A-Za-z0-9]+\.so[.0-9]*|[A-Za-z0-9_]+_dri\.so)' "/proc/$first/maps" | sort -u | tr '\n' ' ' || true)"
[[ -z "$gl" ]] || fail "the program's process loaded an OpenGL driver: $gl"
# The web view's process runs the program's module (it gives the page's freed memory back).
web=""
for stat in /proc/[0-9]*/stat; do
  read -r pid comm _ ppid _ <"$stat" 2>/dev/null || continue
  [[ "$ppid" == "$first" && "$comm" == "(WebKitWebProces"* ]] && web="$pid"
done
[[ -n "$web" ]] || fail "no web view process under the program"
[[ -z "$web" ]] || grep -qF "/web-process/corvale_web_process.so" "/proc/$web/maps" ||
  fail "the web view's process did not load the program's module"
for want in \
  '\"origin\":\"corvale://app\"' '\"restarted\":false' '\"root\":true' '\"start_link\":null' '\"stored\":null' \
  '\"fallback_type\":\"text/html; charset=utf-8\"' \
  "\\\"csp\\\":\\\"default-src 'self'; script-src 'self' 'sha256-" \
  "style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'none'; frame-ancestors 'none'\\\"" \
  '\"reply\":null' '\"watch\":null' \
  '\"unknown\":\"Command no_such_command not found\"' \
  '\"bad_args\":\"invalid args `queryAddr` for command `watch_server`: command watch_server missing required key queryAddr\"' \
  '\"too_large\":\"invalid command call: the call'"'"'s arguments are larger than the limit of 1048576 bytes\"' \
  '\"version\":\"0.42.0\"' '\"refused_url\":\"opening this kind of address is not allowed\"'; do
  [[ "$page" == *"$want"* ]] || fail "page report lacks $want"
done

# Malformed messages and messages without the page's token are dropped with a log line.
expect_line "$tmp/first.log" "malformed bridge message dropped reason=\"not a string\"" "non-text message"
expect_line "$tmp/first.log" "malformed bridge message dropped reason=\"not JSON:" "non-JSON message"
expect_line "$tmp/first.log" "malformed bridge message dropped reason=\"not from the application's page\"" "message without the token"

# 2. Second start with a join link: hands over, exits 0 and shows no window.
rc=0
timeout 60 "$exe" "$link" >"$tmp/second.log" 2>&1 || rc=$?
[[ "$rc" == 0 ]] || fail "the second start ended with $rc"
if grep -qF "window created" "$tmp/second.log"; then fail "the second start created a window"; fi

# 3. The first instance receives the link, its page takes it, and it exits on the page's request.
wait_pid "$first" 60
[[ "$rc" == 0 ]] || fail "the first start ended with $rc"
expect_line "$tmp/first.log" "opened from a join link addr=8.8.8.8:2302" "join link delivery"
expect_line "$tmp/first.log" 'self-test join result="{\"joined\":\"8.8.8.8:2302\"}"' "join link taken"
# The page's download link was refused and nothing was written.
expect_line "$tmp/first.log" "download refused" "download"
if find "$tmp" -name 'corvale-self-test-download*' | grep -q .; then fail "a download was written"; fi

# 4. A new start with the link as its only argument: the link is pending for the page, and
#    the page's local storage survived the restart.
rc=0
CORVALE_SELF_TEST=page timeout 90 "$exe" "$link" >"$tmp/third.log" 2>&1 || rc=$?
[[ "$rc" == 0 ]] || fail "the third start ended with $rc"
expect_line "$tmp/third.log" 'opened from a join link addr=8.8.8.8:2302' "start-up join link"
expect_line "$tmp/third.log" '\"start_link\":\"8.8.8.8:2302\"' "start-up join link taken"
expect_line "$tmp/third.log" '\"stored\":\"kept\"' "local storage kept between runs"

# 5. A restart requested by the page starts the program anew, which becomes the running
#    instance and finds the page's storage.
rc=0
CORVALE_SELF_TEST=restart timeout 120 "$exe" >"$tmp/restart.log" 2>&1 || rc=$?
[[ "$rc" == 0 ]] || fail "the restarting start ended with $rc"
expect_line "$tmp/restart.log" "restart requested by the page" "restart request"
expect_line "$tmp/restart.log" '\"restarted\":true' "restarted program"
[[ "$(grep -c "window created" "$tmp/restart.log")" == 2 ]] || fail "restart: expected two windows, one per process"

# 6. Standard output closed after the first line (`corvale | head -1`): the later log lines
#    fail to write, and the program carries on and ends normally.
{ CORVALE_SELF_TEST=page timeout 90 "$exe" 2>"$tmp/closed-stdout.log"; echo $? >"$tmp/closed-stdout.rc"; } |
  head -1 >"$tmp/closed-stdout.head"
rc="$(cat "$tmp/closed-stdout.rc")"
[[ "$rc" == 0 ]] || fail "with standard output closed early the start ended with $rc"
[[ -s "$tmp/closed-stdout.head" ]] || fail "with standard output closed early: no first line"

if ((failures)); then
  show_logs
  echo "shell_e2e: $failures failure(s)" >&2
  exit 1
fi
echo "shell_e2e: ok"
