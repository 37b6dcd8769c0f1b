#!/usr/bin/env bash
# Starts a loopback fleet of DayZ servers and probes it with a2s-probe, and with qstat's
# quakestat when it is installed, under the same load (64 in flight, one retry).
#   bench/a2s/compare.sh [SERVERS] [RUNS]     from a release build (cmake --preset release)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/release"
servers="${1:-2000}"; runs="${2:-5}"
cmake --build --preset release --target fake-a2s-fleet a2s-probe >/dev/null
work="$(mktemp -d)"
trap 'kill "$fleet" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/tests/fakes/a2s_fleet/fake-a2s-fleet" --count "$servers" --hosts 4 --lifetime 120 \
  --list "$work/list" >"$work/fleet.out" &
fleet=$!
until grep -q ready "$work/fleet.out" 2>/dev/null; do sleep 0.1; done
for ((i = 0; i < runs; i++)); do
  /usr/bin/time -f "a2s-probe process: wall %e s, user %U s, sys %S s" \
    "$build/bench/a2s/a2s-probe" --file "$work/list" --in-flight 64 --retries 1
done
if command -v quakestat >/dev/null; then
  sed 's/^/A2S /' "$work/list" >"$work/list.qstat"
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "quakestat process: wall %e s, user %U s, sys %S s" \
      quakestat -maxsim 64 -sendinterval 0 -retry 1 -raw , -nh -f "$work/list.qstat" >/dev/null
  done
fi
