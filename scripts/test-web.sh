#!/usr/bin/env bash
# Page tests: installs the node modules when missing (npm ci, from package-lock.json), builds the page fonts,
# then runs node's test runner over tests/web: the kit's pure functions in node and the kit in headless
# Chromium (Debian's /usr/bin/chromium; no browser is downloaded). Screenshots land in build/web-test/artefacts.
# usage: scripts/test-web.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v node >/dev/null || { echo "test-web: node missing (Debian packages nodejs npm)" >&2; exit 1; }
if [ ! -f node_modules/playwright-core/package.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
fonts=$PWD/build/web/fonts
scripts/fonts.sh "$fonts"
# The run is shown as it goes and kept as TAP, where scripts/test.sh finds the skipped tests.
results=build/web-test/results.tap
mkdir -p "$(dirname "$results")" && rm -f "$results"
NUVEL_WEB_FONTS=$fonts node --test --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$results" tests/web/
