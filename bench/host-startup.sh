#!/usr/bin/env bash
# Host figures: start-up time to `main` shown on app_ready beside a bare Qt WebEngine window
# (as a ratio), memory with `main` loaded, and one asset request of the largest script.
#   bash bench/host-startup.sh [runs]      (ZUV_BUILD_DIR, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZUV_BUILD_DIR:-$root/build}"
dist="${ZUV_FRONTEND_DIST:-$root/frontend/dist-desktop}"

cmake --build "$build" --target zuvarento host_bare_webengine host_asset_bench >/dev/null
node "$root/bench/host-startup.mjs" "$build" "$dist" "${1:-5}"
echo "--- asset request (lookup + Brotli + hash check) ---"
"$build/src/host_asset_bench" --benchmark_min_time=0.5 2>/dev/null | grep -E '^BM_'
