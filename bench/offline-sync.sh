#!/usr/bin/env bash
# 1,000 queued sales synchronised by the real host's engine beside a plain loop that POSTs the same
# bodies to the service, as a ratio; with "receipts", the late receipts print to the private CUPS
# server's PDF queue after the pass. Usage: bench/offline-sync.sh [sales] [receipts]. Needs the
# built host, cloud service and page.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
host_bench_env
cd "$root/tests/e2e" && node "$root/bench/offline-sync.mjs" "${1:-1000}" "${2:-}"
