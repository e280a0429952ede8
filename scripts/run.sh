#!/usr/bin/env bash
# Installs what is missing, builds the program and the stand-in server (not the tests), starts the
# stand-in on 127.0.0.1:8080 (QUORVEL_STANDIN_PORT=PORT takes another port) and opens Quorvel
# against it. The stand-in keeps its data in .run/standin between runs. Its update feed,
# signed with the test key, offers nothing newer than the program; QUORVEL_OFFER_UPDATE=1 makes
# it offer a newer version, so that the update window opens. QUORVEL_PROGRAM runs another copy of
# the program (installing an update replaces the folder that the program runs from).
#
# It builds in build/ with the same flags as scripts/test.sh (warnings as errors), so that either
# script builds only what the other has not: flags that differed would have each compile the whole
# tree again after the other.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DQUORVEL_WERROR=ON --target quorvel --target quorvel-standin

mkdir -p .run
exec scripts/with-standin.sh build/tools/standin-server/quorvel-standin .run/standin \
  "${QUORVEL_PROGRAM:-build/app/quorvel}" "$@"
