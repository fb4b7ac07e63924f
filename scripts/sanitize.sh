#!/usr/bin/env bash
# Builds the project with sanitizers and runs the whole test suite there.
#
#   scripts/sanitize.sh [CTEST ARGS]          AddressSanitizer and
#       UndefinedBehaviorSanitizer in build-asan/ (or $QUIX_ASAN_BUILD_DIR):
#       any memory error, leak or undefined behaviour fails the run.
#       scripts/lsan.supp lists the leaks of omniORB's SSL transport, which
#       are not this project's to fix.
#   scripts/sanitize.sh thread [CTEST ARGS]   ThreadSanitizer in build-tsan/
#       (or $QUIX_TSAN_BUILD_DIR): any data race or lock-order inversion
#       fails the run. scripts/tsan.supp may list reports whose racing
#       accesses are both inside omniORB (not instrumented), each with its
#       reason; races in this project's code are fixed, never suppressed.
#
# The package test is left out: it links an uninstrumented outside program
# against the instrumented libraries. Extra arguments go to ctest (for
# example -R WireObject).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
if [ "${1:-}" = thread ]; then
  shift
  build=${QUIX_TSAN_BUILD_DIR:-$here/build-tsan}
  QUIX_BUILD_DIR="$build" "$here/scripts/build.sh" -DQUIXLIB_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp}
else
  build=${QUIX_ASAN_BUILD_DIR:-$here/build-asan}
  QUIX_BUILD_DIR="$build" "$here/scripts/build.sh" -DQUIXLIB_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:fast_unwind_on_malloc=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 -E '^package[.]' "$@"
