#!/usr/bin/env bash
# The demo: a client calls report servers through the library's service
# manager, and the server it uses is killed under it. It starts a private
# naming service (omniNames), the reference management server (quix-cms) and
# three report servers (quix-server), all on the loopback interface, then:
#   1. a stateless renderer called every 0.2 s; its server is killed: the
#      calls go on on another server (the service is bound again);
#   2. a stateful cursor; its server is killed: the cursor is reported dead
#      (QUIXFrameworkException ServerFailure, code 10) and the client gets a
#      new one on a server still alive.
# The management server serves its live status page (--http) while the demo
# runs, and the renderer's client its metrics (--metrics-port), which the
# demo prints after the failover.
# Uses the binaries of an existing build folder: scripts/demo-run.sh BUILD_DIR
# With QUIX_DEMO_OUT=DIR the clients' JSON lines stay in DIR (renderer.jsonl,
# cursor.jsonl, and the killed servers' names in *.killed).
# Every wait is bounded; every process it starts is stopped by its id at the end.
set -euo pipefail
build=$(cd "${1:?usage: demo-run.sh BUILD_DIR}" && pwd)
quixctl="$build/tools/quixctl/quixctl"
server="$build/tools/quix-server/quix-server"
cms="$build/tools/quix-cms/quix-cms"
for program in "$quixctl" "$server" "$cms"; do
  [ -x "$program" ] || { echo "demo: $program not found; build first" >&2; exit 1; }
done
for tool in omniNames jq timeout curl; do
  command -v "$tool" >/dev/null || { echo "demo: $tool not found; run scripts/deps.sh" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quix-demo.XXXXXX")
out=${QUIX_DEMO_OUT:-$work/out}
mkdir -p "$out"
declare -A pid_of=()   # process name -> id

# True while process $1 runs (a child that ended but was not reaped yet does not count).
running() {
  local state
  [ -r "/proc/$1/stat" ] || return 1
  state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# Stops process $1: SIGTERM, SIGKILL after 5 seconds; reaps it.
stop() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || true
  for i in $(seq 50); do running "$pid" || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  local name
  exec 9>&- 2>/dev/null || true   # the servers see their standard input end
  for name in "${!pid_of[@]}"; do stop "${pid_of[$name]}"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The servers read their standard input from this pipe, whose only writer is
# this script: should the script die without its clean-up, they end too.
mkfifo "$work/lifeline"
exec 9<>"$work/lifeline"

# A loopback port nothing listens on now.
free_port() {
  local port i
  for i in $(seq 200); do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  echo "demo: no free loopback port found" >&2
  return 1
}

# Waits (at most $3 seconds) for a line of file $1 matching the extended
# regular expression $2; fails when process $4 (optional) ends first.
wait_line() {
  local file=$1 pattern=$2 deadline=$((SECONDS + $3)) pid=${4:-}
  until grep -Eq "$pattern" "$file" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    [ -z "$pid" ] || running "$pid" || { grep -Eq "$pattern" "$file" 2>/dev/null; return; }
    sleep 0.05
  done
}

# Prints the JSON lines of a client as text, one line each.
readable() {
  jq -r '
    def who: if .from != "" and .to != "" then " \(.from) -> \(.to)" elif .server != "" then " \(.server)" else "" end;
    select(.event != "metrics") |
    if .event == "call" then
      if .ok then "  call \(.n): ok on \(.server)"
                  + (if .service == "cursor" then ", \(.rows) rows, position \(.position)" else "" end)
      else "  call \(.n): FAILED: \(.error) code \(.code): \(.message)"
           + (if (.details // "") != "" then " (\(.details))" else "" end) end
    else "  * \(.event)\(who)"
         + (if (.candidates | length) > 0 then " among [\(.candidates | join(", "))]" else "" end)
         + (if .reason != "" then ": \(.reason)" else "" end)
    end' "$@"
}

export OMNIORB_CONFIG="$work/omniORB.cfg"   # the machine's omniORB settings stay out
: >"$OMNIORB_CONFIG"
for name in $(env | sed -n 's/^\(ORB[^=]*\)=.*/\1/p'); do unset "$name"; done
export KLD_REGISTRY="$work/registry.db"     # a private settings store

echo "== A naming service, a management server and three report servers =="
for attempt in 1 2 3 4 5; do
  ns_port=$(free_port)
  rm -rf "$work/ns" && mkdir -p "$work/ns"
  omniNames -start "$ns_port" -always -datadir "$work/ns" -nohostname -errlog "$work/ns/omniNames.log" \
            -ORBendPoint "giop:tcp:127.0.0.1:$ns_port" </dev/null >"$work/ns/out" 2>&1 9>&- &
  pid_of[omniNames]=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$ns_port") 2>/dev/null && break
    running "${pid_of[omniNames]}" || break
    sleep 0.1
  done
  (exec 3<>"/dev/tcp/127.0.0.1/$ns_port") 2>/dev/null && break
  stop "${pid_of[omniNames]}"; unset 'pid_of[omniNames]'
done
[ -n "${pid_of[omniNames]:-}" ] || { echo "demo: omniNames did not start" >&2; cat "$work/ns/omniNames.log" >&2; exit 1; }
ns="corbaloc::127.0.0.1:$ns_port/NameService"
echo "omniNames on port $ns_port (pid ${pid_of[omniNames]}, data in a private folder)"

for attempt in 1 2 3 4 5; do
  cms_port=$(free_port)
  "$cms" --db "$work/cms.db" --listen "127.0.0.1:$cms_port" --ns "$ns" --watch-kind report \
         --ping-interval 0.5 --ping-timeout 0.5 --orb-host 127.0.0.1 --stdin-watch --http 127.0.0.1:0 \
         <"$work/lifeline" >"$work/cms.out" 2>"$work/cms.err" 9>&- &
  pid_of[cms]=$!
  wait_line "$work/cms.out" '"event":"ready"' 20 "${pid_of[cms]}" && break
  stop "${pid_of[cms]}"; unset 'pid_of[cms]'
done
[ -n "${pid_of[cms]:-}" ] || { echo "demo: quix-cms did not start" >&2; cat "$work/cms.out" "$work/cms.err" >&2; exit 1; }
cms_at="127.0.0.1:$cms_port"
echo "quix-cms at $cms_at (pid ${pid_of[cms]}), watching the servers of kind 'report'"
page=$(jq -r 'select(.event == "status-page") | .url' "$work/cms.out" | head -n 1)
echo "status page: $page   (open it in a browser while the demo runs: it follows the servers live)"

for name in r1 r2 r3; do
  "$server" --name "$name" --kind report --ns "$ns" --orb-host 127.0.0.1 --stdin-watch \
            <"$work/lifeline" >"$work/$name.out" 2>"$work/$name.err" 9>&- &
  pid_of[$name]=$!
  wait_line "$work/$name.out" '"event":"ready"' 20 "${pid_of[$name]}" ||
    { echo "demo: quix-server $name did not start" >&2; cat "$work/$name.out" "$work/$name.err" >&2; exit 1; }
  echo "quix-server '$name' of kind 'report' (pid ${pid_of[$name]}), registered in omniNames"
done

up_count() { grep -c '"event":"up"' "$work/cms.out" 2>/dev/null || true; }
deadline=$((SECONDS + 30))
until [ "$(up_count)" -ge 3 ]; do
  [ "$SECONDS" -lt "$deadline" ] || { echo "demo: the management server saw $(up_count) of 3 servers" >&2; exit 1; }
  sleep 0.1
done
echo "\$ quixctl servers --cms $cms_at --kind report   # what the management server knows"
timeout 30 "$quixctl" servers --cms "$cms_at" --kind report --select "ZO_SERVER_NAME, ZO_SERVER_IS_ALIVE" |
  jq -r '.[] | .properties | map({(.name): .value}) | add | "  \(.ZO_SERVER_NAME)  alive \(.ZO_SERVER_IS_ALIVE)"'

# Runs a client in the background (bounded by `timeout`), kills the server
# of its first successful call once that call is printed, and waits for it.
# $1: the output's name; the rest: quixctl call's options.
run_and_kill() {
  local name=$1 client victim victim_pid lines status=0
  shift
  echo "\$ quixctl call --cms $cms_at --kind report $*"
  timeout 120 "$quixctl" call --cms "$cms_at" --kind report "$@" >"$out/$name.jsonl" 2>"$work/$name.err" 9>&- &
  client=$!
  wait_line "$out/$name.jsonl" '"event":"call".*"ok":true' 30 "$client" ||
    { echo "demo: the client made no successful call" >&2; cat "$out/$name.jsonl" "$work/$name.err" >&2; exit 1; }
  local metrics_url   # the client's first line when it serves its metrics
  metrics_url=$(jq -r 'select(.event == "metrics") | .url' "$out/$name.jsonl" | head -n 1)
  victim=$(jq -r 'select(.event == "call" and .ok) | .server' "$out/$name.jsonl" | head -n 1)
  [ -n "${pid_of[$victim]:-}" ] || { echo "demo: the client used an unknown server '$victim'" >&2; exit 1; }
  victim_pid=${pid_of[$victim]}
  kill -KILL "$victim_pid"
  wait "$victim_pid" 2>/dev/null || true
  unset "pid_of[$victim]"
  lines=$(wc -l <"$out/$name.jsonl")
  echo "$victim" >"$out/$name.killed"
  if [ -n "$metrics_url" ]; then
    # The client's metrics once it has moved: read while it still calls.
    wait_line "$out/$name.jsonl" '"event":"service-rebound"' 20 "$client" || true
    sleep 1
    timeout 10 curl -s --max-time 5 "$metrics_url" >"$out/$name.metrics" || true
  fi
  wait "$client" || status=$?
  [ "$status" -ne 124 ] || { echo "demo: the client did not end within 120 seconds" >&2; exit 1; }
  head -n "$lines" "$out/$name.jsonl" | readable
  echo "  ---- SIGKILL to server '$victim' (pid $victim_pid) while the client runs ----"
  tail -n "+$((lines + 1))" "$out/$name.jsonl" | readable
  [ ! -s "$work/$name.err" ] || sed 's/^/  (stderr) /' "$work/$name.err"
  if [ -s "$out/$name.metrics" ]; then
    echo "  ---- the client's metrics ($metrics_url, Prometheus text format; buckets left out) ----"
    grep -E '^quix_(calls_total|call_failures_total|failovers_total|services_(bound|rebound)_total|servers_down_total|server_up|sessions_open|call_duration_seconds_(count|sum))' \
      "$out/$name.metrics" | sed 's/^/  /' || true
  fi
}

echo
echo "== 1. A stateless service: the renderer moves to another server =="
run_and_kill renderer --service renderer --count 25 --interval 0.2 --timeout 5 --metrics-port 127.0.0.1:0
echo
echo "== 2. A stateful service: the cursor dies with its server =="
run_and_kill cursor --service cursor --rows 50 --count 12 --interval 0.2 --timeout 5

# What happened, from the clients' JSON lines.
r_killed=$(cat "$out/renderer.killed")
c_killed=$(cat "$out/cursor.killed")
rebound=$(jq -r --arg k "$r_killed" 'select(.event == "service-rebound" and .from == $k and .to != $k) | .to' \
            "$out/renderer.jsonl" | head -n 1)
r_ok=$(jq -s 'map(select(.event == "call" and .ok)) | length' "$out/renderer.jsonl")
r_failed=$(jq -s 'map(select(.event == "call" and (.ok | not))) | length' "$out/renderer.jsonl")
# Successful calls on another server after the service was re-bound away from the killed one.
r_later=$(jq -s --arg k "$r_killed" '
  (map(.event == "service-rebound" and .from == $k) | index(true)) as $i
  | if $i == null then 0 else .[$i:] | map(select(.event == "call" and .ok and .server != $k)) | length end' \
  "$out/renderer.jsonl")
dead=$(jq -s 'map(select(.event == "call" and (.ok | not) and .code == 10)) | length' "$out/cursor.jsonl")
killed_events=$(jq -s 'map(select(.event == "service-killed")) | length' "$out/cursor.jsonl")
c_new=$(jq -r --arg k "$c_killed" 'select(.event == "call" and .ok and .server != $k) | .server' \
          "$out/cursor.jsonl" | tail -n 1)

echo
echo "== Summary =="
echo "renderer: $r_ok calls ok, $r_failed failed; server '$r_killed' killed, service re-bound to '${rebound:-?}', $r_later later calls ok there"
echo "cursor:   server '$c_killed' killed: $dead call(s) reported the cursor dead (code 10), $killed_events service-killed event(s); new cursor on '${c_new:-?}'"
[ -n "$rebound" ] && [ "${r_later:-0}" -gt 0 ] || { echo "demo: the renderer did not fail over" >&2; exit 1; }
[ "${dead:-0}" -gt 0 ] && [ "${killed_events:-0}" -gt 0 ] || { echo "demo: the cursor was not reported dead" >&2; exit 1; }
echo "demo: done"
