#!/usr/bin/env bash
# Builds the page, then the host, the cloud service, the tools and the C++ tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${ZUV_BUILD_DIR:-$root/build}"
# Warnings are errors in CI (CI=true) or when ZUV_WERROR=ON is asked for.
werror="${ZUV_WERROR:-$([ "${CI:-}" = true ] && echo ON || echo OFF)}"

(cd "$root/frontend" && npm run build)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ZUV_BUILD_TYPE:-RelWithDebInfo}" \
  -DZUV_WERROR="$werror"
cmake --build "$build" --parallel "$(nproc)"
