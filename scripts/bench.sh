#!/usr/bin/env bash
# The family benchmark: builds the Linux release (every deliverable and bench/family) and runs every plug-in of
# the build through the test host's processing path in stereo, blocks of 64 and 512, for its defaults and for its
# named cases (bench/worst-cases.txt, at the rates they name; 48 kHz by default), and its idle tick with the page
# open. One row per case: real-time factor, and the mean and worst callback as a fraction of the block's duration,
# in wall-clock and CPU time. Figures are for notes; nothing here passes or fails on them.
# usage: scripts/bench.sh [--jobs N] [Google Benchmark options, e.g. --benchmark_filter=Vasko]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ "${1:-}" = "--jobs" ]; then jobs=${2:?--jobs N}; shift 2; fi
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
exec build/linux/bench/family/nuvel_family_bench --benchmark_counters_tabular=true "$@"
