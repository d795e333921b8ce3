#!/usr/bin/env bash
# Builds the page's four font files (family "NUVEL Inter") from Debian's Inter (fonts-inter), converted to
# WOFF2 with Debian's woff2. Nothing is downloaded; the files are build output, never committed.
# usage: scripts/fonts.sh [OUT_DIR]   (default build/web/fonts)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/web/fonts}
src=/usr/share/fonts/opentype/inter
command -v woff2_compress >/dev/null || { echo "fonts: woff2_compress missing (Debian package woff2)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for face in Regular Medium SemiBold Bold; do
  in="$src/Inter-$face.otf"
  [ -f "$in" ] || { echo "fonts: $in missing (Debian package fonts-inter)" >&2; exit 1; }
  target="$out/Inter-$face.woff2"
  [ -s "$target" ] && [ "$target" -nt "$in" ] && continue
  cp "$in" "$work/Inter-$face.otf"
  woff2_compress "$work/Inter-$face.otf" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  mv "$work/Inter-$face.woff2" "$target"
done
echo "fonts: $out"
