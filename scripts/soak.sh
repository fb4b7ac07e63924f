#!/usr/bin/env bash
# Builds the project with its tests and runs the soak (tests/soak/soak.cpp)
# on real processes: omniNames, the reference management server and five
# report servers; load, crashing servers, naming-service and
# management-server restarts, slow and hostile peers. Prints one JSON line
# per scenario and the table; exits non-zero when a scenario was not clean.
# Extra arguments go to quix-soak (e.g. --threads 8 --calls 10000
# --min-seconds 30 --scenario crash).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIX_BUILD_DIR:-$here/build}
"$here/scripts/deps.sh"
"$here/scripts/build.sh" -DQUIXLIB_BUILD_TESTS=ON -DQUIXLIB_BUILD_TOOLS=ON
exec "$here/tests/soak/check-soak.sh" "$build/tests/soak/quix-soak" --threads 8 --calls 10000 --servers 5 \
  --min-seconds 30 --chaos-interval 3 --call-timeout 5 "$@"
