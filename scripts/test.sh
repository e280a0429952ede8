#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test. CTest runs each
# group of test cases as one test; the last line counts the cases themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DQUORVEL_WERROR=ON
cd build
status=0
QT_QPA_PLATFORM=offscreen TZ=Europe/Paris LANG=en_US.UTF-8 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 300 || status=$?
log=Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  passed=$(grep -cE '^\[       OK \] .+ \([0-9]+ ms\)$' "$log" || true)
  failed=$(grep -cE '^\[  FAILED  \] .+ \([0-9]+ ms\)$' "$log" || true)
  echo
  echo "cases: $passed passed, $failed failed"
fi
exit "$status"
