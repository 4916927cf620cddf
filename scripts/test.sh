#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs the whole test suite.
# Chromium keeps its sandbox and so refuses to run as root: as root, this script copies
# the sources to a folder an unprivileged user owns and runs everything as that user.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh"

# shellcheck source=test-user.sh
source "$src/scripts/test-user.sh"
run_as_test_user src scripts/test.sh PELMOX_BUILD_DIR=/var/tmp/pelmox-test/build

build=${PELMOX_BUILD_DIR:-$src/build-test}
cmake -S "$src" -B "$build" -DPELMOX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
