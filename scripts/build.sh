#!/usr/bin/env bash
# Configures and builds into build/: everything (program, stand-in server, tests, benchmarks), or
# only the targets named with --target NAME (repeatable; scripts/run.sh builds just the program
# and the stand-in). Other arguments go to CMake's configure step: scripts/run.sh and
# scripts/test.sh both pass -DQUORVEL_WERROR=ON, so that build/ keeps one configuration. A build
# folder that is already configured keeps its generator; a new one uses Ninja when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
configure=(cmake -S . -B build)
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target)
      [ $# -ge 2 ] || { echo "build.sh: --target needs a name" >&2; exit 2; }
      targets+=(--target "$2")
      shift 2
      ;;
    *)
      configure+=("$1")
      shift
      ;;
  esac
done
if [ ! -f build/CMakeCache.txt ]; then
  command -v ninja >/dev/null 2>&1 && configure+=(-G Ninja)
  configure+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
"${configure[@]}" >/dev/null
cmake --build build --parallel "$(nproc)" "${targets[@]}"
