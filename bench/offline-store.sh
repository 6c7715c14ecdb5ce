#!/usr/bin/env bash
# The offline store's figures: time to queue one counter sale until its outbox row committed (p50,
# p99) and the store's size after a prefetch against a catalogue of N products (default 100,000).
# Usage: bench/offline-store.sh [products]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/frontend" && ZUV_BENCH_PRODUCTS="${1:-100000}" npx vitest bench --run src/core/offline/offline.bench.ts
