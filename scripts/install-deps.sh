#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Quorvel. Idempotent: asks apt
# only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ca-certificates
  qt6-base-dev libgl-dev libicu-dev libcurl4-openssl-dev libssl-dev
  libsqlcipher-dev sqlcipher libzip-dev libcpp-httplib-dev libgumbo-dev
  libgtest-dev googletest libbenchmark-dev zlib1g-dev libjpeg-dev libpng-dev libgif-dev libfreetype-dev fonts-dejavu-core fonts-noto-color-emoji
  xvfb xauth
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
