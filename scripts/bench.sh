#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each; every one prints its own table.
# As root, the benchmarks that start Chromium run as the unprivileged test user.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh"
build=${PELMOX_BENCH_DIR:-$src/build-bench}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELMOX_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target url_rules_bench probe_bench report_bench \
  log_panel_bench crawl_loop_bench journal_bench browser_bench scan_bench

as_browser_user() {
  if [ "$(id -u)" -eq 0 ]; then
    id -u pelmox-test >/dev/null 2>&1 || useradd --create-home --shell /bin/bash pelmox-test
    chmod o+rx "$build" 2>/dev/null || true
    (cd /tmp && runuser -u pelmox-test -- env HOME=/home/pelmox-test QT_QPA_PLATFORM=offscreen "$@")
  else
    (cd /tmp && QT_QPA_PLATFORM=offscreen "$@")
  fi
}

cd "$build"
for b in url_rules/url_rules_bench probe/probe_bench report/report_bench; do
  echo "== ${b##*/}"; "bench/$b"; echo
done
echo "== log_panel_bench"; QT_QPA_PLATFORM=offscreen bench/scanner/log_panel_bench; echo
echo "== crawl_loop_bench"; bench/scanner/crawl_loop_bench; echo
echo "== journal_bench"; bench/journal/journal_bench; echo
echo "== browser_bench"; as_browser_user "$build/bench/browser/browser_bench"; echo
echo "== scan_bench"; as_browser_user "$build/bench/scanner/scan_bench"
