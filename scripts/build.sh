#!/usr/bin/env bash
# Configures and builds the project in build/ (or $QUIX_BUILD_DIR).
# Extra arguments go to the CMake configure step.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIX_BUILD_DIR:-$here/build}
gen=()
command -v ninja >/dev/null && [ ! -f "$build/Makefile" ] && gen=(-G Ninja)
# A compiler cache, when the machine has one, makes rebuilds of other
# folders and clones cheap.
command -v ccache >/dev/null && gen+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" "${gen[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
