#!/usr/bin/env bash
# Configures and builds everything (program, stand-in server, tests) into build/. Arguments go to
# CMake's configure step (scripts/test.sh passes -DQUORVEL_WERROR=ON). A build folder that is
# already configured keeps its generator; a new one uses Ninja when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
configure=(cmake -S . -B build)
if [ ! -f build/CMakeCache.txt ]; then
  command -v ninja >/dev/null 2>&1 && configure+=(-G Ninja)
  configure+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
"${configure[@]}" "$@" >/dev/null
cmake --build build --parallel "$(nproc)"
