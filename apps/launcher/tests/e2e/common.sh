# Shared by the end-to-end scripts. e2e_enter re-executes the calling script inside a network
# namespace that has only loopback, then under its own session bus and Xvfb; the script goes on
# once it runs there. The helpers below report into $tmp (the script's temporary folder).
#   source "$(dirname "$0")/common.sh"; e2e_enter [OPTIONS] "$0" "$@"; shift; e2e_tmp
# Options, for what the session bus and the services it starts must see from the beginning:
#   --own-runtime  a runtime folder (XDG_RUNTIME_DIR) of this run's own, so that sockets the
#                  session puts there (the accessibility bus, the keyring) are not in a folder
#                  other sessions on the machine share
#   --own-home     also HOME and XDG_DATA_HOME of this run's own (the keyring's files)
# Both folders are removed once the session has ended.
e2e_enter() {
  local own_runtime=0 own_home=0
  while [[ "${1:-}" == --own-* ]]; do
    case "$1" in
      --own-runtime) own_runtime=1 ;;
      --own-home) own_runtime=1 own_home=1 ;;
      *) echo "e2e_enter: unknown option $1" >&2; exit 2 ;;
    esac
    shift
  done
  local script="$1"
  shift
  local session=(dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$script" --stage=session)
  case "${1:-}" in
    --stage=session) return ;;
    --stage=netns)
      shift
      ip link set lo up
      ((own_runtime)) || exec "${session[@]}" "$@"
      local dir status=0
      dir="$(mktemp -d)"
      mkdir -m 700 "$dir/run"
      local vars=(XDG_RUNTIME_DIR="$dir/run")
      if ((own_home)); then vars+=(HOME="$dir" XDG_DATA_HOME="$dir/data"); fi
      env "${vars[@]}" "${session[@]}" "$@" || status=$?
      rm -rf "$dir" 2>/dev/null || { sleep 1; rm -rf "$dir" 2>/dev/null; } || true
      exit "$status"
      ;;
    *) exec unshare -n -- "$script" --stage=netns "$@" ;;
  esac
}

# The script's temporary folder $tmp; at exit the programs whose ids are in $pids are ended
# and the folder is removed (the web view's helper processes may still be writing their
# caches for a moment).
e2e_tmp() {
  tmp="$(mktemp -d)"
  pids=()
  trap e2e_cleanup EXIT
}
e2e_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp" 2>/dev/null || { sleep 1; rm -rf "$tmp" 2>/dev/null; } || true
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
