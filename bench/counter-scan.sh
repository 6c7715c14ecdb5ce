#!/usr/bin/env bash
# The counter in the real host over a catalogue of 100,000 products: scan Enter to line drawn
# (p50, p95) and payment confirmed to the receipt job in the private CUPS server's PDF queue.
# Usage: bench/counter-scan.sh [products] [scans] [sales]. Needs the built host, cloud service and page.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
host_bench_env
cd "$root/tests/e2e" && node "$root/bench/counter-scan.mjs" "${1:-100000}" "${2:-200}" "${3:-8}"
