#!/usr/bin/env bash
# Runs quix-soak with the given arguments and fails unless every scenario
# ended clean (check_soak.py says what that means).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
soak=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
timeout "${QUIX_SOAK_TIMEOUT:-1800}" "$soak" "$@" | tee "$out"
python3 "$here/check_soak.py" "$out"
