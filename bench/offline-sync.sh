#!/usr/bin/env bash
# 1,000 queued sales synchronised by the real host's engine beside a plain loop that POSTs the same
# bodies to the service, as a ratio; with "receipts", the late receipts print to the private CUPS
# server's PDF queue beside the pass. Usage: bench/offline-sync.sh [sales] [receipts]. Needs the
# built host, cloud service and page.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" QTWEBENGINE_DISABLE_SANDBOX="${QTWEBENGINE_DISABLE_SANDBOX:-1}"
if [ -z "${CUPS_SERVER:-}" ]; then
  eval "$("$root/tools/cups-test-server.sh" start)"
  trap '"$root/tools/cups-test-server.sh" stop' EXIT
fi
cd "$root/tests/e2e" && node "$root/bench/offline-sync.mjs" "${1:-1000}" "${2:-}"
