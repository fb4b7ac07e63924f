#!/usr/bin/env bash
# Configures and builds the project in build/ (or $QUIX_BUILD_DIR).
# Extra arguments go to the CMake configure step.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIX_BUILD_DIR:-$here/build}
gen=()
command -v ninja >/dev/null && [ ! -f "$build/Makefile" ] && gen=(-G Ninja)
cmake -S "$here" -B "$build" "${gen[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
