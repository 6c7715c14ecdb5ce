#!/usr/bin/env bash
# Time from starting zuvarento-cloud --demo (in memory, as the end-to-end tests start it) until it
# listens, which is mostly the seeding of the demo company. Median and slowest of N starts.
# Usage: bench/demo-startup.sh [build folder]   (ZUV_BENCH_RUNS, default 7)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${ZUV_BUILD_DIR:-$root/build}}"
exe="$build/cloud/zuvarento-cloud"
runs="${ZUV_BENCH_RUNS:-7}"
[ -x "$exe" ] || { echo "Falta $exe: compile primeiro (cmake --build $build)." >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

times=()
for _ in $(seq "$runs"); do
  : >"$work/out"
  t0=$(date +%s%N)
  "$exe" --port 0 --demo --test-mode --password-cost min --quiet >"$work/out" 2>"$work/err" &
  pid=$!
  until grep -q listening "$work/out"; do
    kill -0 "$pid" 2>/dev/null || { echo "O serviço não arrancou." >&2; cat "$work/err" >&2; exit 1; }
    sleep 0.005
  done
  t1=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
  times+=($(((t1 - t0) / 1000000)))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")
echo "zuvarento-cloud --demo até ouvir, $runs arranques: mediana ${median} ms, o mais lento $(echo "$sorted" | tail -1) ms"
