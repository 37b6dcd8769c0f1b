# Shared by the end-to-end scripts. e2e_enter re-executes the calling script inside a network
# namespace that has only loopback, then under its own session bus and Xvfb; the script goes on
# once it runs there. The helpers below report into $tmp (the script's temporary folder).
#   source "$(dirname "$0")/common.sh"; e2e_enter "$0" "$@"; shift
e2e_enter() {
  local script="$1"
  shift
  case "${1:-}" in
    --stage=session) return ;;
    --stage=netns)
      shift
      ip link set lo up
      exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$script" --stage=session "$@"
      ;;
    *) exec unshare -n -- "$script" --stage=netns "$@" ;;
  esac
}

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
show_logs() {  # [LINES]
  for f in "$tmp"/*.log; do
    echo "--- $f"
    grep -v -e xdg-desktop-portal -e dbus-daemon "$f" | tail -"${1:-40}"
  done
}
