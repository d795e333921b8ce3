#!/usr/bin/env bash
# Installs what is missing, builds the Linux release and renders the generated test voice through a plug-in
# (VASKO with band 3 raised by 6 dB unless a bundle or parameters are given).
# usage: scripts/render-demo.sh [PLUGIN-BUNDLE] [--param NAME=VALUE]...
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --no-windows --no-host-checks --no-pages
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target nuvel-host NuvelVasko_vst3
bundle=build/linux/out/NuvelVasko.vst3
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then bundle=$1; shift; fi
mkdir -p build/demo
[ $# -gt 0 ] || set -- --param "B3 Gain=6"
build/linux/tools/nuvel-host/nuvel-host render "$bundle" --input test-voice build/demo/out.wav "$@"
echo "rendered build/demo/out.wav through $(basename "$bundle")"
