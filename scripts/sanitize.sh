#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs the whole test suite,
# then builds with ThreadSanitizer and runs the tests in which the crawl worker and the UI
# thread meet (tests/scanner, tests/app, tests/faults). Any sanitizer report fails the
# run. `scripts/sanitize.sh address` or `scripts/sanitize.sh thread` runs one half.
# As root, everything runs as the unprivileged test user, as in scripts/test.sh.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
"$src/scripts/install-deps.sh"

# shellcheck source=test-user.sh
source "$src/scripts/test-user.sh"
run_as_test_user sanitize scripts/sanitize.sh PELMOX_SANITIZE_BUILD_ROOT=/var/tmp/pelmox-test -- "$@"

which=${1:-all}
root=${PELMOX_SANITIZE_BUILD_ROOT:-$src}
jobs=$(nproc)
# No display: widget tests draw offscreen, also when the build lists their cases.
export QT_QPA_PLATFORM=offscreen

configure_and_build() {  # build dir, sanitizer, make targets or directories...
  local build=$1 sanitizer=$2
  shift 2
  cmake -S "$src" -B "$build" -G "Unix Makefiles" -DPELMOX_SANITIZE="$sanitizer" \
    -DPELMOX_WERROR=ON -DPELMOX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  for part in "$@"; do make -C "$build/$part" -j"$jobs" --no-print-directory; done
}

if [ "$which" = all ] || [ "$which" = address ]; then
  export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  configure_and_build "$root/build-asan" address .
  (cd "$root/build-asan" && ctest --output-on-failure -j"$jobs")
  unset ASAN_OPTIONS UBSAN_OPTIONS
fi

if [ "$which" = all ] || [ "$which" = thread ]; then
  # Qt and the system libraries are not instrumented: their own allocations and copies,
  # synchronised in ways ThreadSanitizer cannot see, are not checked. Our code is, and
  # app/thread_handover.h declares Qt's hand-over of blocking calls between threads.
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1
  parts=(tests/scanner tests/app tests/faults)
  configure_and_build "$root/build-tsan" thread "${parts[@]}"
  for part in "${parts[@]}"; do
    (cd "$root/build-tsan/$part" && ctest --output-on-failure -j"$jobs")
  done
fi
