#!/usr/bin/env bash
# bench/services/cold/capture.sh [BUILD_DIR]
#
# What a cold start sends, seen on the wire: starts the cold-process road
# (cold-road: omniNames, quix-cms, three quix-server), then captures the
# loopback traffic to the road's ports (tcpdump, as root) of one run of
# each of cold-quixlib, cold-raw and `quixctl call --count 1` against it,
# and prints for each the
# program's own count (cold-*: GIOP requests seen by its client interceptor
# plus port-listener exchanges, each exchange traced in order) beside
# giopcount.py's reading of the capture: every connection the run opened,
# the GIOP messages (a Request with its operation) or the non-GIOP exchange
# on it, and the totals. BUILD_DIR defaults to build-bench/ (bench/run's).
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$here/build-bench}
[ "$(id -u)" -eq 0 ] || { echo "capture: tcpdump needs root" >&2; exit 1; }
command -v tcpdump >/dev/null || { echo "capture: install tcpdump (apt-get install tcpdump)" >&2; exit 1; }
work=$(mktemp -d)
road_pid=
cleanup() {
  [ -n "$road_pid" ] && { exec {road_in}>&- 2>/dev/null || true; wait "$road_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkfifo "$work/in"
"$build/bench/services/cold-road" <"$work/in" >"$work/road" &
road_pid=$!
exec {road_in}>"$work/in"
for _ in $(seq 600); do [ "$(wc -l <"$work/road")" -ge 3 ] && break; sleep 0.1; done
# shellcheck disable=SC1091
. "$work/road"
export KLD_REGISTRY OMNIORB_CONFIG
echo "road: management server at $CMS"
# Other programs of the machine talk on loopback too: only the connections
# to a port the road's processes listen on are captured.
ports=$(for pid in $(pgrep -P "$road_pid"); do
          ss -ltnpH | grep "pid=$pid," | awk '{print $4}' | sed 's/.*://'
        done | sort -un)
[ -n "$ports" ] || { echo "capture: the road's ports not found" >&2; exit 1; }
filter="tcp and ($(printf 'port %s or ' $ports | sed 's/ or $//'))"
echo "road: listening on ports $(echo $ports | tr ' ' ',')"

capture() {  # capture NAME COMMAND...
  local name=$1; shift
  tcpdump --immediate-mode -Z root -i lo -U -s 0 -w "$work/$name.pcap" "$filter" >/dev/null 2>"$work/tcpdump.log" &
  local dump=$!
  for _ in $(seq 50); do grep -q "listening on" "$work/tcpdump.log" && break; sleep 0.1; done
  echo
  echo "== $name"
  COLD_TRACE=1 "$@" 2>&1 | sed 's/^/  /'
  sleep 0.5
  kill -INT "$dump"; wait "$dump" || true
  echo "  -- on the wire:"
  python3 "$here/bench/services/cold/giopcount.py" "$work/$name.pcap" | sed 's/^/  /'
}

capture cold-quixlib "$build/bench/services/cold-quixlib" "$CMS"
capture cold-raw "$build/bench/services/cold-raw" "$CMS"
capture "quixctl-call" "$build/tools/quixctl/quixctl" call --cms "$CMS" --kind report --count 1
