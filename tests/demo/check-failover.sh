#!/usr/bin/env bash
# Runs the demo (scripts/demo-run.sh) and checks from its clients' JSON lines
# that the failover really happened, not only that the script ended:
#  - renderer: its first server was killed, the service was re-bound from it
#    to another server, and every call after that succeeded there;
#  - cursor: after its server was killed a call failed with
#    QUIXFrameworkException code 10 and a service-killed event, and a later
#    call read a new cursor (from its first rows) on another server.
# Usage: check-failover.sh DEMO_SCRIPT BUILD_DIR
set -euo pipefail
script=${1:?usage: check-failover.sh DEMO_SCRIPT BUILD_DIR}
build=${2:?usage: check-failover.sh DEMO_SCRIPT BUILD_DIR}
out=$(mktemp -d "${TMPDIR:-/tmp}/quix-demo-check.XXXXXX")
trap 'rm -rf "$out"' EXIT

QUIX_DEMO_OUT=$out timeout 240 "$script" "$build"

fail() {
  echo "check-failover: $1" >&2
  echo "--- $2" >&2
  cat "$out/$2" >&2
  exit 1
}
# jq -e over the whole file ($1) as one array, with the killed server as $k.
holds() {
  local file=$1
  shift
  jq -e -s --arg k "$(cat "$out/${file%.jsonl}.killed")" "$@" "$out/$file" >/dev/null
}

holds renderer.jsonl 'map(select(.event == "call" and .ok))[0].server == $k' ||
  fail "the renderer's first server is not the one killed" renderer.jsonl
holds renderer.jsonl 'any(.[]; .event == "service-rebound" and .from == $k and .to != $k and .to != "")' ||
  fail "no service-rebound event away from the killed server" renderer.jsonl
holds renderer.jsonl '
  (map(.event == "service-rebound" and .from == $k) | index(true)) as $i
  | .[$i:] | map(select(.event == "call")) as $later
  | ($later | length) >= 3 and all($later[]; .ok and .server != $k)' ||
  fail "the renderer's calls after the re-binding did not all succeed on another server" renderer.jsonl

holds cursor.jsonl 'any(.[]; .event == "call" and (.ok | not) and .error == "QUIXFrameworkException" and .code == 10)' ||
  fail "no call reported the cursor dead with code 10" cursor.jsonl
holds cursor.jsonl 'any(.[]; .event == "service-killed" and .server == $k)' ||
  fail "no service-killed event for the killed cursor's server" cursor.jsonl
holds cursor.jsonl '
  (map(.event == "call" and (.ok | not)) | index(true)) as $i
  | any(.[$i:][]; .event == "call" and .ok and .server != $k and .position == .rows)' ||
  fail "no new cursor on another server after the failure" cursor.jsonl
# The renderer's client served its metrics: the failover away from the killed server is counted.
k=$(cat "$out/renderer.killed")
grep -q "^quix_failovers_total{kind=\"report\",server=\"$k\"} 1\$" "$out/renderer.metrics" 2>/dev/null ||
  fail "the client's metrics do not count the failover away from $k" renderer.metrics
echo "check-failover: the renderer failed over, the cursor was reported dead and the client counted the failover"
