#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test. It builds in
# build/ with the same flags as scripts/run.sh, so that neither compiles again what the other
# built. A CTest test runs one GoogleTest group, a few short groups of one binary together
# ("A+B+C"), or one case of a group whose cases take seconds each ("Group.Case"), as
# tests/cmake/addtestgroups.cmake makes them; the last line counts the cases themselves. It builds
# and runs tests with as many jobs as the machine has cores, or QUORVEL_JOBS when that is set.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DQUORVEL_WERROR=ON
cd build
status=0
QT_QPA_PLATFORM=offscreen TZ=Europe/Paris LANG=en_US.UTF-8 \
  ctest --output-on-failure --parallel "${QUORVEL_JOBS:-$(nproc)}" --timeout 300 || status=$?
log=Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  passed=$(grep -cE '^\[       OK \] .+ \([0-9]+ ms\)$' "$log" || true)
  failed=$(grep -cE '^\[  FAILED  \] .+ \([0-9]+ ms\)$' "$log" || true)
  echo
  echo "cases: $passed passed, $failed failed"
fi
exit "$status"
