#!/usr/bin/env bash
# The invoices ZIP of N documents (default 500) through the real host and service: time to fetch
# the PDFs, time to write the ZIP, and the host's peak memory (bench/host-zip.mjs).
#   bash bench/host-zip.sh [documents]     (ZUV_BUILD_DIR, default build/; needs tools/build.sh first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "${ZUV_BUILD_DIR:-$root/build}/src/zuvarento" ] || { echo "Falta o zuvarento: corra tools/build.sh." >&2; exit 1; }
for tool in Xvfb openbox unzip python3 openssl; do command -v "$tool" >/dev/null || { echo "Falta o $tool." >&2; exit 1; }; done
cd "$root/tests/e2e" && node "$root/bench/host-zip.mjs" "${1:-500}"
