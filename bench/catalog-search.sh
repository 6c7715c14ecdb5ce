#!/usr/bin/env bash
# Product search on a large catalogue: builds and runs catalog_bench, which seeds the products
# (100,000 by default) into a service of its own on a file database in a temporary folder and
# prints the seeding time and p50/p99 of the searches the screens, the picker and the counter
# send, of the first page of the product list and of the stock levels, over loopback.
# Usage: bench/catalog-search.sh [build folder] [products] [requests per figure]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${ZUV_BUILD_DIR:-$root/build}}"
cmake --build "$build" --target catalog_bench >/dev/null
exec "$build/cloud/catalog_bench" "${2:-100000}" "${3:-300}"
