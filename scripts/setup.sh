#!/usr/bin/env bash
# Installs what the build and the tests need from Debian, only what is missing.
# usage: scripts/setup.sh [--no-windows] [--no-host-checks] [--no-pages]
set -euo pipefail
want_windows=1; want_hosts=1; want_pages=1
for a in "$@"; do
  case "$a" in
    --no-windows) want_windows=0 ;;
    --no-host-checks) want_hosts=0 ;;
    --no-pages) want_pages=0 ;;
    *) echo "setup: unknown option $a" >&2; exit 2 ;;
  esac
done

# Every build makes the page fonts (fonts-inter, woff2); the test command reads ctest's results with python3;
# KETHRA's true-peak test reads its output with a BS.1770-4 meter (libebur128-dev, tests only).
pkgs=(cmake ninja-build ccache g++ clang libclang-rt-14-dev nlohmann-json3-dev zlib1g-dev libminizip-dev
      libsndfile1-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev pkg-config dpkg-dev
      fonts-inter woff2 python3 libebur128-dev)
if [ "$want_windows" = 1 ]; then
  pkgs+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 xvfb xauth)
fi
if [ "$want_hosts" = 1 ]; then pkgs+=(ardour); fi
if [ "$want_pages" = 1 ]; then
  pkgs+=(chromium)
  command -v node >/dev/null && command -v npm >/dev/null || pkgs+=(nodejs npm)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root=(); [ "$(id -u)" = 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A locale with a decimal comma, for the tests that check numbers are written the same in every locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  as_root=(); [ "$(id -u)" = 0 ] || as_root=(sudo)
  dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends locales
  "${as_root[@]}" sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  "${as_root[@]}" locale-gen >/dev/null
fi
echo "setup: system packages present"
