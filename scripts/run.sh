#!/usr/bin/env bash
# Installs what is missing, builds the scanner and starts it.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh"
cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOX_BUILD_TESTS=OFF -DPELMOX_BUILD_BENCH=OFF
cmake --build "$src/build" -j"$(nproc)" --target site_crawler
exec "$src/build/app/site_crawler"
