#!/usr/bin/env bash
# Builds the page (npm run build in WEB_DIR) and packs its dist/ folder into the asset table.
# The build reads the build settings CMake puts in the environment (CORVALE_PRODUCT_SITE_URL,
# CORVALE_WORKSHOP_PAGE_HOST, CORVALE_COMMUNITY_DISCORD_INVITE).
#   page_assets.sh WEB_DIR PACKER OUT_CPP
# Builds of several presets may run at once; they share WEB_DIR/dist, so the build and the
# packing run under one lock.
set -euo pipefail
web="$1" packer="$2" out="$3"
log="$out.npm.log"

if [[ ! -d "$web/node_modules" ]]; then
  if [[ -f "$web/package-lock.json" ]]; then
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error) >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  else
    (cd "$web" && npm install --no-audit --no-fund --loglevel=error) >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  fi
fi

exec 9>"$web/node_modules/.corvale-page-build.lock"
flock 9
if ! (cd "$web" && npm run build) >"$log" 2>&1; then
  cat "$log" >&2
  echo "page_assets: npm run build failed in $web" >&2
  exit 1
fi
"$packer" "$web/dist" "$out"
