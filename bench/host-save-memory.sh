#!/usr/bin/env bash
# Peak memory of the real host while the page saves a ZIP of N MB (default 100) through the staged
# file (open, write), or with "write_file" through write_file's appended pieces (bench/host-save-memory.mjs).
#   bash bench/host-save-memory.sh [MB] [staged|write_file]     (ZUV_BUILD_DIR, default build/; needs tools/build.sh first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "${ZUV_BUILD_DIR:-$root/build}/src/zuvarento" ] || { echo "Falta o zuvarento: corra tools/build.sh." >&2; exit 1; }
cd "$root/tests/e2e" && node "$root/bench/host-save-memory.mjs" "${1:-100}" "${2:-staged}"
