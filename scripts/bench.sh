#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them; every one prints its own table.
# As root, the benchmarks that start Chromium run as the unprivileged test user.
#   scripts/bench.sh                   every benchmark
#   scripts/bench.sh NAME [ARGS...]    one benchmark (e.g. scan_bench 3), with its arguments
# scan_bench, checks_bench and browsers_bench need Debian's libeigen3-doc, which is installed when missing.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh"
build=${PELMOX_BENCH_DIR:-$src/build-bench}
all=(url_rules_bench robots_bench probe_bench report_bench text_report_bench log_panel_bench crawl_loop_bench journal_bench browser_bench site_access_bench scan_bench checks_bench grid_bench browsers_bench)
if [ $# -gt 0 ]; then
  case " ${all[*]} " in
    *" $1 "*) ;;
    *) echo "no benchmark named $1; there are: ${all[*]}" >&2; exit 2 ;;
  esac
fi
# scan_bench's second site is Debian's libeigen3-doc, served from its folder; it is no
# build or test dependency, so it is installed here, when missing.
case " ${1:-scan_bench} " in
  " scan_bench " | " browsers_bench " | " checks_bench ")
    if ! dpkg-query -W -f='${Status}' libeigen3-doc 2>/dev/null | grep -q 'install ok installed'; then
      echo "Installing: libeigen3-doc (scan_bench's heavy-page site)"
      sudo_cmd=()
      [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
      "${sudo_cmd[@]}" apt-get update -qq
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq libeigen3-doc
    fi
    ;;
esac
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELMOX_BUILD_TESTS=ON >/dev/null
targets=("${all[@]}")
[ $# -gt 0 ] && targets=("$1")
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

as_browser_user() {
  if [ "$(id -u)" -eq 0 ]; then
    id -u pelmox-test >/dev/null 2>&1 || useradd --create-home --shell /bin/bash pelmox-test
    chmod o+rx "$build" 2>/dev/null || true
    (cd /tmp && runuser -u pelmox-test -- env HOME=/home/pelmox-test QT_QPA_PLATFORM=offscreen "$@")
  else
    (cd /tmp && QT_QPA_PLATFORM=offscreen "$@")
  fi
}

run() {
  local name=$1
  shift
  echo "== $name"
  case $name in
    url_rules_bench) "$build/bench/url/$name" "$@" ;;
    probe_bench) "$build/bench/probe/$name" "$@" ;;
    robots_bench) "$build/bench/polite/$name" "$@" ;;
    report_bench | text_report_bench) "$build/bench/report/$name" "$@" ;;
    log_panel_bench) QT_QPA_PLATFORM=offscreen "$build/bench/scanner/$name" "$@" ;;
    crawl_loop_bench) "$build/bench/scanner/$name" "$@" ;;
    journal_bench) "$build/bench/journal/$name" "$@" ;;
    browser_bench | site_access_bench) as_browser_user "$build/bench/browser/$name" "$@" ;;
    scan_bench | checks_bench) as_browser_user "$build/bench/scanner/$name" "$@" ;;
    grid_bench) as_browser_user "$build/bench/grid/$name" "$@" ;;
    browsers_bench) as_browser_user "$build/bench/browsers/$name" "$@" ;;
  esac
  echo
}

if [ $# -gt 0 ]; then
  run "$@"
else
  for name in "${all[@]}"; do run "$name"; done
fi
