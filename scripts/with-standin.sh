#!/usr/bin/env bash
# with-standin.sh STANDIN DATA PROGRAM [ARG...]: starts the stand-in server STANDIN on
# 127.0.0.1:8080 (QUORVEL_STANDIN_PORT=PORT takes another port) with its data in DATA, runs
# PROGRAM ARG... against it, and stops the stand-in when the program ends. QUORVEL_OFFER_UPDATE=1
# makes the stand-in's update feed offer a newer version. scripts/run.sh calls it once it has
# built both; it builds and installs nothing itself.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: with-standin.sh STANDIN DATA PROGRAM [ARG...]" >&2; exit 2; }
root="$(cd "$(dirname "$0")/.." && pwd)"
standin_program=$1
data=$2
program=$3
shift 3

port="${QUORVEL_STANDIN_PORT:-8080}"
standin_options=()
[ -n "${QUORVEL_OFFER_UPDATE:-}" ] && standin_options+=(--offer-update)
"$standin_program" --host 127.0.0.1 --port "$port" --data "$data" "${standin_options[@]}" &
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
export QUORVEL_CA_FILE="$root/tests/fixtures/test-ca.pem"
# The stand-in's feed is signed with the test key: the program checks it with its public half.
export QUORVEL_UPDATE_URL="https://127.0.0.1:$port/update/desktop/UpdateInformation.json"
QUORVEL_UPDATE_KEY="$(tr -d '[:space:]' < "$root/tests/fixtures/update/feed-key.pub.hex")"
export QUORVEL_UPDATE_KEY
"$program" "$@"
