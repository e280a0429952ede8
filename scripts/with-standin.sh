#!/usr/bin/env bash
# with-standin.sh STANDIN DATA PROGRAM [ARG...]: starts the stand-in server STANDIN on
# 127.0.0.1:8080 (QUORVEL_STANDIN_PORT=PORT takes another port, 0 any free one) with its data in
# DATA, runs PROGRAM ARG... against it, and stops the stand-in when the program ends. When the
# stand-in cannot start (its port taken, its data unreadable) it says so and stops without the
# program. QUORVEL_OFFER_UPDATE=1 makes the stand-in's update feed offer a newer version.
# scripts/run.sh calls it once it has built both; it builds and installs nothing itself.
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
# The stand-in's output comes through a pipe: its first line says where it listens, and only once
# it holds its port. Whether something answers on the port says nothing: when the port is taken,
# another server answers there while the stand-in is still on its way to failing.
exec 3< <(exec "$standin_program" --host 127.0.0.1 --port "$port" --data "$data" "${standin_options[@]}")
standin=$!
trap 'kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null || true' EXIT
banner=
# Up to 15 s, as it may first create its data; its end (its reason on stderr) ends the wait at once.
IFS= read -r -t 15 banner <&3 || true
if [[ "$banner" != "quorvel-standin listening on "* ]]; then
  echo "the stand-in server did not start on 127.0.0.1 port $port, so the program was not opened" \
    "(QUORVEL_STANDIN_PORT=PORT takes another port)" >&2
  exit 1
fi
echo "$banner"
# The rest of its output (one line a request, the mails it would send) goes on to the terminal.
cat <&3 &
exec 3<&-
server="${banner#quorvel-standin listening on }"

export QUORVEL_SERVER="$server"
export QUORVEL_WEATHER_URL="${server%/}"
export QUORVEL_CA_FILE="$root/tests/fixtures/test-ca.pem"
# The stand-in's feed is signed with the test key: the program checks it with its public half.
export QUORVEL_UPDATE_URL="${server}update/desktop/UpdateInformation.json"
QUORVEL_UPDATE_KEY="$(tr -d '[:space:]' < "$root/tests/fixtures/update/feed-key.pub.hex")"
export QUORVEL_UPDATE_KEY
"$program" "$@"
