#!/usr/bin/env bash
# Installs what is missing, builds the Linux, sanitizer and Windows builds, and runs every test:
# ctest natively and under AddressSanitizer + UBSan, the thread tests and the plug-ins' stress runs under
# ThreadSanitizer, short fuzz runs, the page tests in headless Chromium and the Windows tests under Wine (with a
# virtual display). The family sweep (tests/sweep) is one of the tests: it also loads every Linux VST 3 bundle in a
# real host's scanner and session.
#
# Every step runs, and a step whose tool or script is missing fails. A failing test fails the run; the summary
# names every failed test, every skipped test and case, every test that was run a second time (only one failure
# is retried: LeakSanitizer's own fatal error in the sanitizer build, recognised by its message), and how long
# each step took.
# usage: scripts/test.sh [--jobs N]
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "${1:-}" = "--jobs" ] && jobs=${2:-$jobs}
run_start=$SECONDS
scripts/setup.sh || exit 1

# One compiler cache for every preset: five builds of the family must fit in it at once, or each run evicts the
# objects the next one needs (about 0.1 GB per preset and plug-in pair today; 5 GB is ccache's default).
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
# Paths relative to the clone, so a second clone of the project (CI's) finds the first one's objects. The sanitizer
# and fuzz presets keep line tables only (-g1): enough for their reports' file and line, at under half the disk of
# full debug information (their test programs are the largest files of a run).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}

step_lines=()  # "PASSED|FAILED  duration  name", in order
failures=()    # what failed, naming the test where there is one
retries=()     # tests that passed only at their second run, and why they were run again
skips=()       # skipped tests and test cases
duration() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
step() { # step NAME COMMAND...
  local name=$1 start=$SECONDS status=0 known=${#failures[@]}; shift
  echo "=== $name"
  "$@" || status=$?
  local took=$(duration $((SECONDS - start)))
  if [ $status -eq 0 ]; then
    step_lines+=("PASSED  $took  $name")
  else
    step_lines+=("FAILED  $took  $name")
    echo "=== $name: FAILED (status $status)"
    [ ${#failures[@]} -gt "$known" ] || failures+=("$name")
  fi
}
build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; }

# ctest_in NAME DIR RETRY [ctest options...]: ctest over build/DIR, with ${ctest_prefix[@]} in front (the virtual
# display for Wine). Each failed test is added to the failures as "NAME: test". With RETRY=leak-checker a test
# whose only fault is LeakSanitizer's own crash runs once more; it passes the step if the second run passes and
# is listed among the retries. A filter that selects no test fails.
ctest_prefix=()
ctest_in() {
  local name=$1 dir=$2 retry=$3; shift 3
  local results=$PWD/build/$dir/ctest-results.xml failed=0 status=0
  rm -f "$results"
  "${ctest_prefix[@]}" ctest --test-dir "build/$dir" --output-on-failure --no-tests=error -j "$jobs" \
    --output-junit "$results" --test-output-size-passed 262144 --test-output-size-failed 1048576 \
    --test-output-truncation middle "$@" || status=$?
  if [ ! -s "$results" ]; then
    failures+=("$name: ctest ended with status $status and wrote no results")
    return 1
  fi
  local parsed
  parsed=$(python3 scripts/test-results.py "$results") || { failures+=("$name: $results unreadable"); return 1; }
  local kind test detail
  while IFS=$'\t' read -r kind test detail; do
    case $kind in
      skipped) skips+=("$name: $test: $detail") ;;
      failed)
        if [ "$retry" = leak-checker ] && [ "$detail" = leak-checker-crash ]; then
          echo "=== $name: $test hit LeakSanitizer's own fatal error; it runs once more"
          if "${ctest_prefix[@]}" ctest --test-dir "build/$dir" --output-on-failure --no-tests=error \
               -R "^$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$test")\$"; then
            retries+=("$name: $test (LeakSanitizer's fatal error at the first run)")
            continue
          fi
        fi
        failures+=("$name: $test")
        failed=1 ;;
    esac
  done <<<"$parsed"
  # A failure ctest reports without naming a test (no test selected, a broken test file) fails too.
  if [ $status -ne 0 ] && [ $failed -eq 0 ] && ! grep -q '^failed' <<<"$parsed"; then
    if grep -q '<testcase' "$results"; then
      failures+=("$name: ctest ended with status $status")
    else
      failures+=("$name: no test was selected (ctest ended with status $status)")
    fi
    return 1
  fi
  [ $failed -eq 0 ]
}

# Wine keeps its prefix inside the build folder, so runs never depend on the user's ~/.wine.
export WINEPREFIX=$PWD/build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

step "build linux" build linux
step "build linux-asan" build linux-asan
step "build windows" build windows
step "build linux-tsan" build linux-tsan
fuzz_build() { cmake --preset linux-fuzz >/dev/null && cmake --build build/linux-fuzz -j "$jobs" --target fuzzers; }
step "build linux-fuzz" fuzz_build
step "tests linux" ctest_in "tests linux" linux none
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  step "tests linux-asan" ctest_in "tests linux-asan" linux-asan leak-checker
step "tests linux-tsan" ctest_in "tests linux-tsan" linux-tsan none -L tsan
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 step "fuzz smoke runs" ctest_in "fuzz smoke runs" linux-fuzz none -L fuzz

# The page tests run against the bundle and host of the linux build; their TAP report lists what they skipped.
page_tests() {
  NUVEL_HOST=$PWD/build/linux/tools/nuvel-host/nuvel-host NUVEL_VASKO_VST3=$PWD/build/linux/out/NuvelVasko.vst3 \
    scripts/test-web.sh || return 1
}
step "page tests (chromium)" page_tests
tap=build/web-test/results.tap
if [ -f "$tap" ]; then
  while IFS= read -r line; do skips+=("page tests: $line"); done \
    < <(sed -n 's/^ *ok [0-9]* - \(.*\) # SKIP *\(.*\)$/\1 (\2)/p' "$tap")
fi

# Create the prefix once, before tests start Wine in parallel, and wait until it is complete.
wine_ready() {
  local log=build/wine-prefix.log
  if ! cmake/wine.sh wineboot --init >"$log" 2>&1; then
    echo "wineboot failed:"; tail -n 20 "$log"; return 1
  fi
  /usr/lib/wine/wineserver -w || { echo "wineserver -w failed"; return 1; }
  [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c/windows/system32" ] ||
    { echo "the prefix $WINEPREFIX is incomplete after wineboot"; return 1; }
}
step "wine prefix" wine_ready
# Each Wine test has a prefix and a wineserver of its own (cmake/NuvelTestHomes.cmake), so they run as parallel
# as the native ones.
ctest_prefix=(xvfb-run -a)
step "tests windows (wine)" ctest_in "tests windows (wine)" windows none
ctest_prefix=()

echo
echo "=== Summary"
printf '  %s\n' "${step_lines[@]}"
if [ ${#retries[@]} -gt 0 ]; then
  echo "Retried (passed at the second run):"
  printf '  %s\n' "${retries[@]}"
fi
if [ ${#skips[@]} -gt 0 ]; then
  echo "Skipped:"
  printf '  %s\n' "${skips[@]}"
fi
echo "Total: $(duration $((SECONDS - run_start)))"
if [ ${#failures[@]} -eq 0 ]; then
  echo "ALL TESTS PASSED (${#retries[@]} retried, ${#skips[@]} skipped)"
  exit 0
fi
echo "FAILED: ${#failures[@]}"
printf '  %s\n' "${failures[@]}"
exit 1
