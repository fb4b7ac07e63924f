#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. The suite
# is always built, whatever an earlier command (the demo, say) configured in
# the same build folder, and a run that finds no test fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
"$here/scripts/build.sh" -DQUIXLIB_BUILD_TESTS=ON -DQUIXLIB_BUILD_TOOLS=ON "$@"
build=${QUIX_BUILD_DIR:-$here/build}
cd "$build"
ctest --output-on-failure --no-tests=error --parallel "$(nproc)" --timeout 600
