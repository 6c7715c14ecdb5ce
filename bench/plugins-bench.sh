#!/usr/bin/env bash
# Plug-in figures: update signature check per package size, the atomic program replacement,
# and the fs path resolution. Usage: bench/plugins-bench.sh [extra Google Benchmark flags]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-plugins-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target plugins_bench >/dev/null
"$build/src/framework/plugins/plugins_bench" "$@"
