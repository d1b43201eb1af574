#!/usr/bin/env bash
# Installs the report page's npm packages (uPlot, inlined into the page at
# build time; playwright-core, which drives the browser test) from
# report/page/package-lock.json. Brings Debian's node and npm first where npm
# is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v npm >/dev/null; then
  bash "$root/scripts/install-packages.sh" nodejs npm
fi
cd "$root/report/page"
npm ci --no-audit --no-fund --loglevel=error
