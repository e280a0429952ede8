#!/usr/bin/env bash
# Installs what is missing, builds the program and the stand-in server (not the tests), starts the
# stand-in on 127.0.0.1:8080 (QUORVEL_STANDIN_PORT=PORT takes another port) and opens Quorvel
# against it. The stand-in keeps its data in .run/standin between runs. Its update feed,
# signed with the test key, offers nothing newer than the program; QUORVEL_OFFER_UPDATE=1 makes
# it offer a newer version, so that the update window opens. QUORVEL_PROGRAM runs another copy of
# the program (installing an update replaces the folder that the program runs from).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --target quorvel --target quorvel-standin

port="${QUORVEL_STANDIN_PORT:-8080}"
mkdir -p .run
standin_options=()
[ -n "${QUORVEL_OFFER_UPDATE:-}" ] && standin_options+=(--offer-update)
build/tools/standin-server/quorvel-standin --host 127.0.0.1 --port "$port" --data .run/standin "${standin_options[@]}" &
standin=$!
trap 'kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null || true' EXIT
# Wait until the stand-in accepts connections on its port (it may first create its data).
for _ in $(seq 150); do
  kill -0 "$standin" 2>/dev/null || { echo "the stand-in server did not start" >&2; exit 1; }
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "the stand-in server does not answer on port $port" >&2; exit 1; }

export QUORVEL_SERVER="https://127.0.0.1:$port/"
export QUORVEL_WEATHER_URL="https://127.0.0.1:$port"
export QUORVEL_CA_FILE="$PWD/tests/fixtures/test-ca.pem"
# The stand-in's feed is signed with the test key: the program checks it with its public half.
export QUORVEL_UPDATE_URL="https://127.0.0.1:$port/update/desktop/UpdateInformation.json"
QUORVEL_UPDATE_KEY="$(tr -d '[:space:]' < tests/fixtures/update/feed-key.pub.hex)"
export QUORVEL_UPDATE_KEY
"${QUORVEL_PROGRAM:-build/app/quorvel}" "$@"
