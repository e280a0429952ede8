#!/usr/bin/env bash
# Usage: scripts/compare-shots.sh <dirA> <dirB>
# Compares two folders of window shots written by quorvel_windowshots: byte for byte first, then,
# for the files that differ, pixel by pixel (how many pixels and where). Exits non-zero when a file
# differs or is missing from either folder. QUORVEL_WINDOWSHOTS names the executable when it is
# not build/bench/quorvel_windowshots.
set -euo pipefail
if [ $# -ne 2 ] || [ ! -d "$1" ] || [ ! -d "$2" ]; then
  echo "usage: $0 <dirA> <dirB>" >&2
  exit 2
fi
a=$1
b=$2
shots=${QUORVEL_WINDOWSHOTS:-$(dirname "$0")/../build/bench/quorvel_windowshots}

names=$( (cd "$a" && ls -1 -- *.png 2>/dev/null; cd - >/dev/null; cd "$b" && ls -1 -- *.png 2>/dev/null) | sort -u)
if [ -z "$names" ]; then
  echo "no PNG files in $a or $b" >&2
  exit 2
fi

same=0
missing=0
differing=()
while IFS= read -r name; do
  if [ ! -f "$a/$name" ]; then
    echo "$name: missing in $a"
    missing=$((missing + 1))
  elif [ ! -f "$b/$name" ]; then
    echo "$name: missing in $b"
    missing=$((missing + 1))
  elif cmp -s "$a/$name" "$b/$name"; then
    same=$((same + 1))
  else
    differing+=("$name")
  fi
done <<<"$names"

if [ ${#differing[@]} -gt 0 ]; then
  if [ -x "$shots" ]; then
    # The pictures' bytes can differ while their pixels do not (another encoder); the pixels
    # decide.
    report=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$shots" --compare "$a" "$b" "${differing[@]}") || true
    [ -z "$report" ] || echo "$report"
    still=$(printf '%s' "$report" | grep -c . || true)
  else
    printf '%s: bytes differ (no %s to count the pixels)\n' "${differing[@]}" "$shots"
    still=${#differing[@]}
  fi
else
  still=0
fi

echo "$same identical, $((${#differing[@]} - still)) with the same pixels, $still differing, $missing missing"
[ "$still" -eq 0 ] && [ "$missing" -eq 0 ]
