#!/usr/bin/env bash
# Runs the saved-password tests on a private session bus: "keyring" with gnome-keyring's
# Secret Service running and its login keyring unlocked; "none" on a bus that neither runs
# nor can start a Secret Service.
#   secrets_session.sh keyring|none TEST_EXE
set -euo pipefail
mode="$1" exe="$(realpath "$2")"
# shellcheck source=../../../tests/quiet_bus.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../tests/quiet_bus.sh"
if [[ "${3:-}" != --inside ]]; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  if [[ "$mode" == none ]]; then
    exec env HOME="$tmp" dbus-run-session --config-file="$(quiet_bus_config "$tmp")" -- "$exe" --gtest_filter='NoKeyring.*'
  fi
  mkdir -m 700 "$tmp/run"
  HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run" TMPDIR="$tmp" \
    dbus-run-session -- "$0" "$mode" "$exe" --inside
  exit $?
fi

# A login keyring made and unlocked with this password; the daemon ends with the bus.
eval "$(printf 'test-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
exec "$exe" --gtest_filter='Keyring.*'
