#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DQUORVEL_WERROR=ON
cd build
QT_QPA_PLATFORM=offscreen TZ=Europe/Paris LANG=en_US.UTF-8 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 300
