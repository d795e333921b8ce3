#!/usr/bin/env bash
# Installs what is missing, builds the Linux, sanitizer and Windows builds, and runs every test:
# ctest natively and under AddressSanitizer + UBSan, the Windows tests under Wine (with a virtual display).
# The family sweep (tests/sweep) is one of the tests: it also loads every Linux VST 3 bundle in a real host's
# scanner and session.
# usage: scripts/test.sh [--jobs N]
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "${1:-}" = "--jobs" ] && jobs=${2:-$jobs}
scripts/setup.sh || exit 1

failures=()
step() { # step NAME COMMAND...
  local name=$1; shift
  echo "=== $name"
  if ! "$@"; then failures+=("$name"); echo "=== $name: FAILED"; fi
}
build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; }
ctest_in() { local dir=$1; shift; ctest --test-dir "build/$dir" --output-on-failure -j "$jobs" "$@"; }

# Wine keeps its prefix inside the build folder, so runs never depend on the user's ~/.wine.
export WINEPREFIX=$PWD/build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

step "build linux" build linux
step "build linux-asan" build linux-asan
step "build windows" build windows
step "build linux-tsan" build linux-tsan
fuzz_build() { cmake --preset linux-fuzz >/dev/null && cmake --build build/linux-fuzz -j "$jobs" --target fuzzers; }
step "build linux-fuzz" fuzz_build
step "tests linux" ctest_in linux
# LeakSanitizer itself sometimes fails to stop the threads of a loaded machine ("LeakSanitizer has encountered a
# fatal error"): a failed test runs once more, and its first output stays in the log.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  step "tests linux-asan" ctest_in linux-asan --repeat until-pass:2
step "tests linux-tsan" ctest_in linux-tsan -L tsan
step "fuzz smoke runs" ctest_in linux-fuzz -L fuzz
[ -x scripts/test-web.sh ] && step "page tests (chromium)" scripts/test-web.sh
# Create the prefix once, before tests start Wine in parallel, and wait until it is complete.
wine_ready() { /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1; /usr/lib/wine/wineserver -w; }
step "wine prefix" wine_ready
# A test that fails under Wine runs once more; a failure the second time fails the step. The first output stays
# in the log, so a test that needed the second run is seen.
step "tests windows (wine)" xvfb-run -a ctest --test-dir build/windows --output-on-failure -j 4 --repeat until-pass:2

echo
if [ ${#failures[@]} -eq 0 ]; then
  echo "ALL TESTS PASSED"
  exit 0
fi
echo "FAILED: ${#failures[@]} step(s):"
printf '  %s\n' "${failures[@]}"
exit 1
