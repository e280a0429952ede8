#!/usr/bin/env bash
# Configures and builds into build/: everything (program, stand-in server, tests, benchmarks), or
# only the targets named with --target NAME (repeatable; scripts/run.sh builds just the program
# and the stand-in). Other arguments go to CMake's configure step. A new build/ is configured as
# scripts/run.sh and scripts/test.sh configure it (RelWithDebInfo, warnings as errors, Ninja when
# it is installed), whichever script comes first: a benchmark or a fuzzer built first then leaves
# nothing for them to compile again. Arguments given here win over those defaults. A build folder
# that is already configured keeps what it was configured with, except what arguments change.
# It builds with as many jobs as the machine has cores, or QUORVEL_JOBS when that is set.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
arguments=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target)
      [ $# -ge 2 ] || { echo "build.sh: --target needs a name" >&2; exit 2; }
      targets+=(--target "$2")
      shift 2
      ;;
    *)
      arguments+=("$1")
      shift
      ;;
  esac
done
configure=(cmake -S . -B build)
if [ ! -f build/CMakeCache.txt ]; then
  generator_given=false
  for argument in "${arguments[@]}"; do
    case "$argument" in -G*) generator_given=true ;; esac
  done
  if ! "$generator_given" && command -v ninja >/dev/null 2>&1; then
    configure+=(-G Ninja)
  fi
  configure+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON)
fi
"${configure[@]}" "${arguments[@]}" >/dev/null
cmake --build build --parallel "${QUORVEL_JOBS:-$(nproc)}" "${targets[@]}"
