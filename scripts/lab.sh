#!/usr/bin/env bash
# The lab: the whole platform across hosts, on one machine. Each host is a
# network namespace with an address of its own, joined by a bridge that
# lives in a namespace of its own too (nothing is added to the machine's own
# network, nothing leaves the machine): the naming service, two management
# servers of one cluster, three report-server hosts and a client host that
# runs a load of stateless and stateful calls with new sessions arriving all
# the time (tests/lab/labclient.cpp). Faults come one at a time, each healed
# afterwards: a report server SIGKILLed, a report host cut off silently
# (nftables drops its packets both ways), a report host's link down, a
# report host frozen (SIGSTOP for longer than the call time-out), a
# management server cut off, the naming service cut off. The checker
# (tests/lab/check_lab.py) prints one row per fault and fails when a row
# misses its goal.
#
#   scripts/lab.sh              installs what is missing, builds, runs the lab
#   scripts/lab.sh --short      fewer threads and shorter faults (the suite's form)
#   --no-build --build-dir DIR  run with an existing build (with tests and tools)
#   --keep                      keep the lab's folder (logs, lines) afterwards
#
# Needs root, ip (iproute2) and nft (nftables). It removes its namespaces and
# processes (by name and PID) when it ends, also when interrupted. Exit
# status: 0 every row met its goal, 1 one did not, 77 the lab cannot run here.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

short=0 build_it=1 keep=0
build=${QUIX_BUILD_DIR:-$here/build}
while (($#)); do
  case $1 in
    --short) short=1 ;;
    --no-build) build_it=0 ;;
    --build-dir) build=$2; shift ;;
    --keep) keep=1 ;;
    *) echo "lab: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

if [ "$(id -u)" -ne 0 ]; then
  echo "lab: needs root (network namespaces and nftables); skipped" >&2
  exit 77
fi
if ((build_it)); then
  "$here/scripts/deps.sh"
  QUIX_BUILD_DIR=$build "$here/scripts/build.sh" -DQUIXLIB_BUILD_TESTS=ON -DQUIXLIB_BUILD_TOOLS=ON
fi
for tool in ip nft python3; do
  command -v "$tool" >/dev/null || { echo "lab: $tool is missing (scripts/deps.sh installs it)" >&2; exit 77; }
done
if ! ip netns add "qlabprobe$$" 2>/dev/null; then
  echo "lab: network namespaces cannot be made here; skipped" >&2
  exit 77
fi
ip netns del "qlabprobe$$"

cms_bin=$build/tools/quix-cms/quix-cms
server_bin=$build/tools/quix-server/quix-server
client_bin=$build/tests/lab/quix-lab-client
quixctl=$build/tools/quixctl/quixctl
for bin in "$cms_bin" "$server_bin" "$client_bin" "$quixctl"; do
  [ -x "$bin" ] || { echo "lab: $bin is missing: build with tests and tools" >&2; exit 1; }
done

# Timing: the client's call time-out, its probe interval, and how long each
# fault lasts and the lab watches after it is healed.
call_timeout=2 probe_interval=1
if ((short)); then threads=2 steady=3 hold=5 after=5; else threads=4 steady=5 hold=8 after=8; fi

# Names and addresses of this run (a run of its own never meets another).
tag=q$(( $$ % 100000 ))
net=10.$(( 128 + $$ % 100 )).$(( $$ % 250 ))
work=$(mktemp -d /tmp/quix-lab.XXXXXX)
declare -A addr=([ns]=$net.2 [cms1]=$net.11 [cms2]=$net.12 [rep1]=$net.21 [rep2]=$net.22 [rep3]=$net.23 [client]=$net.31)
declare -A pid=()
hosts=(ns cms1 cms2 rep1 rep2 rep3 client)

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  for p in "${pid[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill -TERM "$p" 2>/dev/null || true; done
  sleep 0.5
  for p in "${pid[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  for ns in $(ip netns list | awk '{print $1}' | grep "^$tag-" || true); do
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
  if ((keep)) || ((status != 0 && status != 77)); then
    echo "lab: its folder is kept: $work" >&2
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_ms() { date +%s%3N; }
in_ns() { local h=$1; shift; ip netns exec "$tag-$h" "$@"; }
note() { echo "lab: $*" >&2; }
timeline() { printf '%s\n' "$1" >>"$work/timeline.jsonl"; }

# ---- the network -------------------------------------------------------------------------------
ip netns add "$tag-sw"
ip -n "$tag-sw" link set lo up
ip -n "$tag-sw" link add br0 type bridge
ip -n "$tag-sw" link set br0 up
for h in "${hosts[@]}"; do
  ip netns add "$tag-$h"
  ip -n "$tag-$h" link set lo up
  ip -n "$tag-$h" link add eth0 type veth peer name "p-$h" netns "$tag-sw"
  ip -n "$tag-$h" addr add "${addr[$h]}/24" dev eth0
  ip -n "$tag-$h" link set eth0 up
  ip -n "$tag-sw" link set "p-$h" master br0
  ip -n "$tag-sw" link set "p-$h" up
done
note "hosts on $net.0/24 in namespaces $tag-*; folder $work"

# ---- the platform ------------------------------------------------------------------------------
ns_uri=corbaloc::${addr[ns]}:2809/NameService
mkdir -p "$work/nsdata"
ip netns exec "$tag-ns" omniNames -start 2809 -always -datadir "$work/nsdata" -ORBendPoint "giop:tcp:${addr[ns]}:2809" \
  >"$work/ns.log" 2>&1 &
pid[ns]=$!
for i in $(seq 100); do
  in_ns client bash -c "exec 3<>/dev/tcp/${addr[ns]}/2809" 2>/dev/null && break
  sleep 0.1
done

wait_line() {  # file event [text] [seconds]
  local file=$1 event=$2 text=${3:-} limit=${4:-30} i
  for i in $(seq $((limit * 10))); do
    if grep "\"event\":\"$event\"" "$file" 2>/dev/null | grep -q -- "$text"; then return 0; fi
    sleep 0.1
  done
  note "no $event${text:+ of $text} in $file"; return 1
}

# Started with ip netns exec itself (not through a function) so that $! is
# the server's own process id, which the faults signal.
start_cms() {  # host
  local h=$1
  ip netns exec "$tag-$h" "$cms_bin" --db "$work/$h.db" --name "$h" --cluster lab --listen "${addr[$h]}:6400" --ns "$ns_uri" \
    --orb-host "${addr[$h]}" --watch-kind report --watch-kind aps --ping-interval 0.5 --ping-timeout 1 \
    >>"$work/$h.log" 2>&1 &
  pid[$h]=$!
}
start_server() {  # host
  local h=$1
  ip netns exec "$tag-$h" "$server_bin" --name "$h" --kind report --ns "$ns_uri" --orb-host "${addr[$h]}" \
    >>"$work/$h.log" 2>&1 &
  pid[$h]=$!
}

for h in cms1 cms2; do start_cms "$h"; done
for h in cms1 cms2; do wait_line "$work/$h.log" ready; done
for h in rep1 rep2 rep3; do start_server "$h"; done
for h in rep1 rep2 rep3; do wait_line "$work/$h.log" ready; done
for c in cms1 cms2; do
  for s in rep1 rep2 rep3 cms1 cms2; do wait_line "$work/$c.log" up "$s\""; done
done

# The client knows the cluster's members (its cluster cache).
export KLD_REGISTRY=$work/client-registry.db
"$quixctl" cluster set @lab "${addr[cms1]}" "${addr[cms2]}" >/dev/null
ip netns exec "$tag-client" env KLD_REGISTRY="$KLD_REGISTRY" "$client_bin" --cms "${addr[cms1]}" --kind report \
  --threads "$threads" --call-timeout "$call_timeout" --probe-interval "$probe_interval" --clear-every 2 \
  --calls-log "$work/calls.jsonl" --events-log "$work/events.jsonl" >"$work/client.log" 2>&1 &
pid[client]=$!
wait_line "$work/client.log" ready
sleep "$steady"

# ---- the faults --------------------------------------------------------------------------------
cut() { in_ns "$1" nft -f - <<'EOF'
table inet qlab {
  chain in { type filter hook input priority 0; policy accept; iifname "eth0" drop; }
  chain out { type filter hook output priority 0; policy accept; oifname "eth0" drop; }
}
EOF
}
uncut() { in_ns "$1" nft delete table inet qlab; }

# fault host servers: each fault is applied, held, healed and watched.
run_fault() {
  local fault=$1 host=$2 servers=$3
  note "$fault of $host"
  timeline "{\"what\":\"fault\",\"fault\":\"$fault\",\"host\":\"$host\",\"servers\":[$servers],\"t\":$(now_ms)}"
  case $fault in
    kill) kill -KILL "${pid[$host]}"; wait "${pid[$host]}" 2>/dev/null || true ;;
    cut|cms-cut|ns-cut) cut "$host" ;;
    link) ip -n "$tag-sw" link set "p-$host" down ;;
    freeze) kill -STOP "${pid[$host]}" ;;
  esac
  sleep "$hold"
  case $fault in
    kill) start_server "$host"; wait_line "$work/$host.log" ready ;;
    cut|cms-cut|ns-cut) uncut "$host" ;;
    link) ip -n "$tag-sw" link set "p-$host" up ;;
    freeze) kill -CONT "${pid[$host]}" ;;
  esac
  timeline "{\"what\":\"heal\",\"fault\":\"$fault\",\"host\":\"$host\",\"t\":$(now_ms)}"
  sleep "$after"
}

run_fault kill rep1 '"rep1"'
run_fault cut rep2 '"rep2"'
run_fault link rep3 '"rep3"'
run_fault freeze rep1 '"rep1"'
run_fault cms-cut cms1 "\"cms1\",\"${addr[cms1]}\""
run_fault ns-cut ns ''

kill -TERM "${pid[client]}"
wait "${pid[client]}" || true
unset 'pid[client]'

# ---- the table ---------------------------------------------------------------------------------
python3 "$here/tests/lab/check_lab.py" --dir "$work" --call-timeout "$call_timeout" \
  --probe-interval "$probe_interval" --probe-timeout "$call_timeout" | tee "$work/table.md"
