#!/usr/bin/env bash
# Times the program's start up to its first window painted, as whole runs of
# build/bench/quorvel_startup_probe (the program's own start, which ends the process once the
# first window has painted) against a stand-in server on loopback, offscreen. Two start states:
# nobody remembered (the sign-in window) and a remembered user (the project list, which asks the
# server over HTTPS first). The program trusts the system's certificates plus the test CA, as
# scripts/run.sh sets it up; with TRUST=test-ca-only the system's certificate folder is hidden
# (a private mount namespace), so only the test CA is trusted: a reference, not a user's start.
#
#   bench/startup.sh [BUILD_DIR] [-- TIMER [ARG ...]]
#
# BUILD_DIR defaults to build. Without a timer each state runs twice as warm-up, then RUNS times
# (default 15), and the script prints min / median / max of the whole run (process creation and
# libraries included: the start as the user meets it) and of the time from main to the first
# paint as the probe measured it. With a timer, each state runs as TIMER ARG ... sh -c 'exec
# PROBE', so that a tool that times whole processes gives its own figures; the probe's figures
# then cover every run it made.
set -euo pipefail
cd "$(dirname "$0")/.."
trust="${TRUST:-system}"
case "$trust" in
  system) ;;
  test-ca-only)
    # The whole script again, in a mount namespace of its own where the system's certificate
    # folder (bundle included) is an empty one.
    if [ -z "${QUORVEL_STARTUP_HIDDEN_CERTIFICATES:-}" ]; then
      export QUORVEL_STARTUP_HIDDEN_CERTIFICATES=1
      exec unshare --map-root-user --mount sh -c 'mount -t tmpfs none /etc/ssl/certs && exec "$0" "$@"' "$PWD/bench/startup.sh" "$@"
    fi ;;
  *) echo "TRUST is system or test-ca-only" >&2; exit 2 ;;
esac
root="$PWD"
build=build
if [ $# -gt 0 ] && [ "$1" != "--" ]; then build="$1"; shift; fi
build="$(cd "$build" && pwd)"
timer=()
if [ $# -gt 0 ]; then
  [ "$1" = "--" ] && [ $# -gt 1 ] || { echo "usage: bench/startup.sh [BUILD_DIR] [-- TIMER [ARG ...]]" >&2; exit 2; }
  shift
  timer=("$@")
fi
runs="${RUNS:-15}"
probe="$build/bench/quorvel_startup_probe"
standin_program="$build/tools/standin-server/quorvel-standin"
for program in "$probe" "$standin_program"; do
  [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done

work="$(mktemp -d)"
standin=""
cleanup() {
  [ -n "$standin" ] && { kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

# The stand-in on a free port: its banner names the address.
"$standin_program" --host 127.0.0.1 --port 0 --data "$work/standin" >"$work/standin.out" 2>"$work/standin.err" &
standin=$!
server=""
for _ in $(seq 150); do
  kill -0 "$standin" 2>/dev/null || { echo "the stand-in server did not start" >&2; cat "$work/standin.err" >&2; exit 1; }
  server="$(sed -n 's/^quorvel-standin listening on \(https:[^ ]*\)$/\1/p' "$work/standin.out")"
  [ -n "$server" ] && break
  sleep 0.1
done
[ -n "$server" ] || { echo "the stand-in server does not answer" >&2; exit 1; }
server="${server%/}"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export QUORVEL_SERVER="$server/"
export QUORVEL_WEATHER_URL="$server"
export QUORVEL_CA_FILE="$root/tests/fixtures/test-ca.pem"
export QUORVEL_UPDATE_URL="$server/update/desktop/UpdateInformation.json"
export QUORVEL_UPDATE_KEY="$(tr -d '[:space:]' < "$root/tests/fixtures/update/feed-key.pub.hex")"

# min / median / max of the numbers on stdin, one a line.
summary() {
  sort -n | awk -v what="$1" '
    { v[NR] = $1 }
    END {
      if (NR == 0) exit 1
      median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%-28s min %6.1f  median %6.1f  max %6.1f  (%d runs)\n", what, v[1], median, v[NR], NR
    }'
}

# state name, expected first window, preparation arguments
measure() {
  local name="$1" window="$2"
  shift 2
  export XDG_DATA_HOME="$work/data-$name"
  mkdir -p "$XDG_DATA_HOME"
  "$probe" --prepare "$@" || { echo "$name: the data folder could not be prepared" >&2; exit 1; }
  local out="$work/$name.out" walls="$work/$name.walls"
  echo "== $name (first window $window), trust: $trust"
  : >"$out"
  if [ ${#timer[@]} -gt 0 ]; then
    "${timer[@]}" sh -c "exec '$probe' >>'$out' 2>>'$out.err'"
  else
    local i before after
    for i in 1 2; do "$probe" >/dev/null 2>>"$out.err"; done
    : >"$walls"
    for ((i = 0; i < runs; ++i)); do
      before=$EPOCHREALTIME
      "$probe" >>"$out" 2>>"$out.err"
      after=$EPOCHREALTIME
      awk -v a="$before" -v b="$after" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }' >>"$walls"
    done
    summary "whole run, ms:" <"$walls"
  fi
  if grep -v '^first-paint-ms ' "$out" | grep -q . || grep '^first-paint-ms ' "$out" | grep -qv " $window\$"; then
    echo "$name: a run did not end at the first paint of $window:" >&2
    grep -v " $window\$" "$out" | head -5 >&2
    head -5 "$out.err" >&2
    exit 1
  fi
  awk '{ print $2 }' "$out" | summary "main to first paint, ms:"
}

measure sign-in W_Connexion
measure project-list W_Project demo@quorvel.example quorvel-demo
