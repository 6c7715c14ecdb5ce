#!/usr/bin/env bash
# Host figures: start-up time to `main` shown on app_ready beside the floor (a bare Qt WebEngine
# program serving the same page from the same scheme and waiting for the same app_ready), as a
# ratio; main's navigation to app_ready; memory once shown; one asset request of the largest script.
#   bash bench/host-startup.sh [runs] [--trace]     (ZUV_BUILD_DIR, default build/)
# --trace adds the start-up phases of both programs (ZUV_TRACE_STARTUP=1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZUV_BUILD_DIR:-$root/build}"
dist="${ZUV_FRONTEND_DIST:-$root/frontend/dist-desktop}"
runs=5
trace=()
for a in "$@"; do
  if [[ "$a" == --trace ]]; then trace=(--trace); else runs="$a"; fi
done

# The host embeds the page at build time and the floor reads it from disk: both see this build.
cmake --build "$build" --target zuvarento host_floor host_asset_bench >/dev/null
node "$root/bench/host-startup.mjs" "$build" "$dist" "$runs" "${trace[@]}"
echo "--- asset request (lookup + Brotli + hash check) ---"
"$build/src/host_asset_bench" --benchmark_min_time=0.5 2>/dev/null | grep -E '^BM_'
