#!/usr/bin/env bash
# scripts/sanitize.sh [address|thread] [CTEST ARGS...]
#
# Builds the project with sanitizers in a build folder of its own and runs
# the whole test suite there:
#   address (the default): AddressSanitizer and UndefinedBehaviorSanitizer
#            in build-asan/ (or $QUIX_ASAN_BUILD_DIR); any memory error,
#            leak or undefined behaviour fails the run;
#   thread:  ThreadSanitizer in build-tsan/ (or $QUIX_TSAN_BUILD_DIR); any
#            data race fails the run. scripts/tsan.supp lists the reports
#            that come from inside omniORB (which is not instrumented) and
#            says why each one is not a fault of this project.
# The package test is left out: it links an uninstrumented outside program
# against the instrumented libraries. Extra arguments go to ctest (for
# example -R WireObject).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=address
case "${1:-}" in
  address | thread) mode=$1; shift ;;
esac

"$here/scripts/deps.sh"
if [ "$mode" = thread ]; then
  build=${QUIX_TSAN_BUILD_DIR:-$here/build-tsan}
  QUIX_BUILD_DIR="$build" "$here/scripts/build.sh" -DQUIXLIB_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp}
else
  build=${QUIX_ASAN_BUILD_DIR:-$here/build-asan}
  QUIX_BUILD_DIR="$build" "$here/scripts/build.sh" -DQUIXLIB_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 -E '^package[.]' "$@"
