#!/usr/bin/env bash
# Builds the project with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ (or $QUIX_ASAN_BUILD_DIR) and runs the whole test suite there.
# Any memory error, leak or undefined behaviour fails the run. The package
# test is left out: it links an uninstrumented outside program against the
# instrumented libraries. Extra arguments go to ctest (for example -R WireObject).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUIX_ASAN_BUILD_DIR:-$here/build-asan}
"$here/scripts/deps.sh"
QUIX_BUILD_DIR="$build" "$here/scripts/build.sh" -DQUIXLIB_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 -E '^package[.]' "$@"
