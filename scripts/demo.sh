#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
"$here/scripts/build.sh" -DQUIXLIB_BUILD_TESTS=OFF
exec "$here/scripts/demo-run.sh" "${QUIX_BUILD_DIR:-$here/build}"
