#!/usr/bin/env bash
# The demo: shows what the library does so far, using the binaries of an
# existing build folder. Usage: scripts/demo-run.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: demo-run.sh BUILD_DIR}
quixctl="$build/tools/quixctl/quixctl"
[ -x "$quixctl" ] || { echo "demo: $quixctl not found; build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quix-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs one quixctl command, showing it first.
run() {
  echo "\$ quixctl $*"
  "$quixctl" "$@"
}

echo "== Settings store (a private SQLite file for this demo) =="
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
  echo "demo: the deleted value is still there" >&2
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
[ "$v3" = "$("$quixctl" bag decode "$bag" | "$quixctl" bag encode --version 3)" ] || { echo "demo: the round trip changed the bag" >&2; exit 1; }
echo "round trip: the same bag"
echo
echo "demo: done"
