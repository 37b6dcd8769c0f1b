#!/usr/bin/env bash
# Runs the saved-password tests on a private session bus: "keyring" with gnome-keyring's
# Secret Service running and its login keyring unlocked; "none" on a bus that neither runs
# nor can start a Secret Service.
#   secrets_session.sh keyring|none TEST_EXE
set -euo pipefail
mode="$1" exe="$(realpath "$2")"
if [[ "${3:-}" != --inside ]]; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  if [[ "$mode" == none ]]; then
    mkdir -p "$tmp/services"
    cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$tmp/services</servicedir>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
    exec env HOME="$tmp" dbus-run-session --config-file="$tmp/bus.conf" -- "$exe" --gtest_filter='NoKeyring.*'
  fi
  mkdir -m 700 "$tmp/run"
  HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run" TMPDIR="$tmp" \
    dbus-run-session -- "$0" "$mode" "$exe" --inside
  exit $?
fi

# A login keyring made and unlocked with this password; the daemon ends with the bus.
eval "$(printf 'test-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
exec "$exe" --gtest_filter='Keyring.*'
