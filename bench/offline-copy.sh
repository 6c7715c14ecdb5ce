#!/usr/bin/env bash
# The offline copy in the real host: a whole copy of N products with their stock (time, longest
# page task, host memory) and the incremental run after 100 changes. Run it for 10 000 and for
# 100 000 to see the copy grow linearly. Needs the built host, cloud service and page.
# Usage: bench/offline-copy.sh [products]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
host_bench_env
cd "$root/tests/e2e" && node "$root/bench/offline-copy.mjs" "${1:-100000}"
