#!/usr/bin/env bash
# printReceipt of a 20-line receipt beside the host's bare print_html of the same document, in the
# real host against the private CUPS server's PDF queue. Usage: bench/receipt-print-bench.sh [runs]
# Needs the built host, cloud service and page (tools/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ -z "${CUPS_SERVER:-}" ]; then
  eval "$("$root/tools/cups-test-server.sh" start)"
  trap '"$root/tools/cups-test-server.sh" stop' EXIT
fi
cd "$root/tests/e2e" && node "$root/bench/receipt-print.mjs" "${1:-8}"
