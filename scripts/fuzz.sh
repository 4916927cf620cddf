#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 600), one after the other, from the seed corpus in fuzz/corpus. New inputs go
# to a working corpus in the build folder; the seeds in the repository stay as they are.
# A finding stops the run with the input saved as crash-* (or slow-unit-*) in the build
# folder. Usage: scripts/fuzz.sh [seconds] [target...] (targets by name without
# "_fuzzer"; all of them by default).
set -euo pipefail

seconds=${1:-600}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(url_rules harvest_links cookie_file robots_rules journal_reader config_file)
src=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMOX_FUZZ_BUILD_DIR:-$src/build-fuzz}
"$src/scripts/install-deps.sh"

cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DPELMOX_FUZZ=ON \
  -DPELMOX_BUILD_TESTS=OFF -DPELMOX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"

# What each target needs beyond the defaults: robots.txt files and journals longer than
# libFuzzer's usual 4 KiB, so that long patterns, paths and damaged pages come up.
declare -A extra=(
  [robots_rules]="-max_len=65536"
  [journal_reader]="-max_len=65536"
)
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== ${target}_fuzzer for ${seconds} s"
  # shellcheck disable=SC2086  # the extra options are words
  (cd "$build" && "./fuzz/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=10 -rss_limit_mb=4096 ${extra[$target]:-} "$corpus" "$src/fuzz/corpus/$target")
done
