#!/usr/bin/env bash
# The tour: the settings store, property bags, a server found by its port,
# references and clusters, with the binaries of an existing build folder.
# Usage: scripts/tour-run.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: tour-run.sh BUILD_DIR}
quixctl="$build/tools/quixctl/quixctl"
[ -x "$quixctl" ] || { echo "tour: $quixctl not found; build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quix-tour.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs one quixctl command, showing it first.
run() {
  echo "\$ quixctl $*"
  "$quixctl" "$@"
}

echo "== Settings store (a private SQLite file for this tour) =="
export KLD_REGISTRY="$work/registry.db"
run registry path
run registry set Options PingServerTimeout 10
run registry set Options PingServerInterval 60
run registry set CMSClusterMembers @production "cms1:6400;cms2:6400;"
run registry set options pingservertimeout 5      # names ignore letter case
run registry get Options PingServerTimeout
run registry list Options
run registry list
run registry delete Options PingServerInterval
run registry list Options
echo "\$ quixctl registry get Options PingServerInterval   # gone: fails with one line"
if "$quixctl" registry get Options PingServerInterval 2>&1; then
  echo "tour: the deleted value is still there" >&2
  exit 1
fi
ls -l "$KLD_REGISTRY" | awk '{print "store file mode: " $1}'
echo
echo "== Property bags: the compact text form and JSON =="
bag='3&2=7,03&3=Quarterly%20report,0P&.1,83&c={3&1=1,08},2z'
run bag decode "$bag"
echo "\$ quixctl bag decode TEXT | quixctl bag encode --version 2   # the same bag, properties by name"
v2=$("$quixctl" bag decode "$bag" | "$quixctl" bag encode --version 2)
echo "$v2"
echo "\$ quixctl bag decode V2TEXT | quixctl bag encode --version 3   # and back"
v3=$("$quixctl" bag decode "$v2" | "$quixctl" bag encode --version 3)
echo "$v3"
[ "$v3" = "$("$quixctl" bag decode "$bag" | "$quixctl" bag encode --version 3)" ] || { echo "tour: the round trip changed the bag" >&2; exit 1; }
echo "round trip: the same bag"
echo
echo "== Finding a server by its port =="
# A server's port listener answers a client that names the server's kind with
# the factory's stringified reference and the server's name.
reference='IOR:000000000000002849444c3a76656c6d6f722e636f6d2f496d706c536572762f5645534b466163746f72793a332e310000000001'\
'0000000000000030000102000000000a3132372e302e302e31000af9000000036b6579000000000100000014000000080000006600661151'
listener_pid=
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 20000))
  "$quixctl" listen "$port" APSClassFactory cms1.example.com "$reference" >"$work/listen.out" 2>&1 &
  listener_pid=$!
  for _ in $(seq 50); do
    grep -q '^listening' "$work/listen.out" && break
    kill -0 "$listener_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^listening' "$work/listen.out" && break
  listener_pid=
done
[ -n "$listener_pid" ] || { echo "tour: no free port for the listener" >&2; exit 1; }
trap '[ -z "$listener_pid" ] || kill "$listener_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
echo "\$ quixctl listen $port APSClassFactory cms1.example.com IOR:...   # in the background"
cat "$work/listen.out"
run getior "127.0.0.1:$port" apsclassfactory
echo "\$ quixctl getior 127.0.0.1:$port EventServer   # a kind this server does not have"
"$quixctl" getior "127.0.0.1:$port" EventServer 2>&1 || true
run ior parse "$reference"
kill "$listener_pid"
wait "$listener_pid" 2>/dev/null || true
listener_pid=
echo
echo "== Management-server clusters =="
run cluster set @production cms1.example.com cms2.example.com:6401
run cluster show cms2.example.com:6401
echo
echo "tour: done"
