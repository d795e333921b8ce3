#!/usr/bin/env bash
# Fetches Debian's zlib source package (for its contrib/minizip) into a build folder, for the Windows build;
# the native build uses Debian's libminizip. Nothing fetched here is committed.
# usage: scripts/fetch-minizip.sh DEST   (DEST/zlib-src/contrib/minizip appears)
set -euo pipefail
dest=${1:?usage: fetch-minizip.sh DEST}
[ -f "$dest/zlib-src/contrib/minizip/unzip.c" ] && exit 0
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache" "$dest"
cat > "$work/parts/debian-src.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
      -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
apt-get "${opts[@]}" update -qq
(cd "$work" && apt-get "${opts[@]}" source --download-only zlib >/dev/null)
orig=$(ls "$work"/zlib_*.orig.tar.* | head -n 1)
mkdir -p "$work/x" && tar -xf "$orig" -C "$work/x"
rm -rf "$dest/zlib-src" && mv "$work"/x/zlib-* "$dest/zlib-src"
echo "fetch-minizip: $dest/zlib-src"
