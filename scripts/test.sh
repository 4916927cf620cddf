#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs the whole test suite.
# Chromium keeps its sandbox and so refuses to run as root: as root, this script copies
# the sources to a folder an unprivileged user owns and runs everything as that user.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh"

if [ "$(id -u)" -eq 0 ]; then
  user=pelmox-test
  id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
  work=/var/tmp/pelmox-test
  install -d -o "$user" -g "$user" "$work"
  rm -rf "$work/src"
  install -d -o "$user" -g "$user" "$work/src"
  tar -C "$src" --exclude='./build*' --exclude='./.git' -cf - . |
    runuser -u "$user" -- tar -C "$work/src" -xf -
  exec runuser -u "$user" -- env -i HOME="$(getent passwd "$user" | cut -d: -f6)" \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 PELMOX_BUILD_DIR="$work/build" \
    "$work/src/scripts/test.sh"
fi

build=${PELMOX_BUILD_DIR:-$src/build-test}
cmake -S "$src" -B "$build" -DPELMOX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
