#!/usr/bin/env bash
# Installs every Debian package the scanner needs to build, run and test.
# Idempotent: apt-get runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libcurl4-openssl-dev libgumbo-dev libxlsxwriter-dev nlohmann-json3-dev
  chromium chromium-driver
  libcli11-dev libsqlite3-dev libsqlitecpp-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev openssl python3-openpyxl xvfb xdotool libx11-dev
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
