#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 600), one after the other, from the seed corpus in fuzz/corpus. New inputs go
# to a working corpus in the build folder; the seeds in the repository stay as they are.
# A finding stops the run with the input saved as crash-* in the build folder.
set -euo pipefail

seconds=${1:-600}
src=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMOX_FUZZ_BUILD_DIR:-$src/build-fuzz}
"$src/scripts/install-deps.sh"

cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DPELMOX_FUZZ=ON \
  -DPELMOX_BUILD_TESTS=OFF -DPELMOX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target url_rules_fuzzer harvest_links_fuzzer cookie_file_fuzzer

for target in url_rules harvest_links cookie_file; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== ${target}_fuzzer for ${seconds} s"
  (cd "$build" && "./fuzz/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=10 -rss_limit_mb=4096 "$corpus" "$src/fuzz/corpus/$target")
done
