#!/usr/bin/env bash
# Printing figures: print_html of an 80 mm receipt and pdf_html of an A4 page, each beside the
# bare road (Qt WebEngine printToPdf, then lp). Usage: bench/print-bench.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-printing-bench"
cmake -S "$root/bench/print" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target print_bench >/dev/null

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${CUPS_SERVER:-}" ]; then
  eval "$("$root/tools/cups-test-server.sh" start)"
  trap '"$root/tools/cups-test-server.sh" stop' EXIT
fi
"$build/print_bench" "${1:-10}" 2>"$build/print-bench.log"
