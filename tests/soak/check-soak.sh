#!/usr/bin/env bash
# Runs quix-soak with the given arguments and fails unless every scenario
# ended clean: no call failing visibly except where a fault makes it
# documented (management server down: "All CMS are down"), no server chosen
# while the client knew it dead, every call within its limits.
set -euo pipefail
soak=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
timeout "${QUIX_SOAK_TIMEOUT:-1800}" "$soak" "$@" | tee "$out"
python3 - "$out" <<'PY'
import json, sys
bad = []
for line in open(sys.argv[1]):
    line = line.strip()
    if not line.startswith("{"):
        continue
    r = json.loads(line)
    s = r["scenario"]
    if s == "hostile":
        for peer in ("silent_server", "garbage_port_listener", "slow_server"):
            if r[peer]["error"] == "none":
                bad.append(f"hostile {peer}: no error")
        if r["bystander_failed"]:
            bad.append(f"hostile: the other session failed {r['bystander_failed']}")
        continue
    for kind, n in r["failed_visibly"].items():
        if s == "restart-cms" and "All CMS are down" in kind:
            continue  # documented while the management server is down
        bad.append(f"{s}: {n} x {kind}")
    if r.get("chosen_while_known_dead", 0):
        bad.append(f"{s}: a server was chosen while known dead ({r['chosen_while_known_dead']})")
if bad:
    print("soak: FAILED:\n  " + "\n  ".join(bad))
    sys.exit(1)
print("soak: clean")
PY
