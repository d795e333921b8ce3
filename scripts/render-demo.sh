#!/usr/bin/env bash
# Installs what is missing, builds the Linux release and renders the generated test voice through a plug-in.
# usage: scripts/render-demo.sh [PLUGIN-BUNDLE] [--param NAME=VALUE]...
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --no-windows --no-host-checks --no-pages
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target nuvel-host NuvelFixture_vst3
bundle=build/linux/out/NuvelFixture.vst3
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then bundle=$1; shift; fi
mkdir -p build/demo
build/linux/tools/nuvel-host/nuvel-host render "$bundle" --input test-voice build/demo/out.wav "$@"
echo "rendered build/demo/out.wav through $(basename "$bundle")"
