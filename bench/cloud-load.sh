#!/usr/bin/env bash
# The cloud service under load, on loopback, three figures:
#  1. GET /api/auth/me at 50 connections (wrk): requests/s, p50, p99;
#  2. the same while four sign-up loops run (Argon2id at the interactive cost, as in use);
#  3. the service's peak memory (VmHWM) while 64 clients send 32 MiB nested-array bodies without
#     a token.
# Starts its own zuvarento-cloud (demo data; in memory unless ZUV_BENCH_DATA=1) on a free port.
# Usage: bench/cloud-load.sh [build folder]   (ZUV_BENCH_SECONDS, default 10, per wrk run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${ZUV_BUILD_DIR:-$root/build}}"
exe="$build/cloud/zuvarento-cloud"
seconds="${ZUV_BENCH_SECONDS:-10}"
[ -x "$exe" ] || { echo "Falta $exe: compile primeiro (cmake --build $build)." >&2; exit 1; }
for tool in wrk curl; do command -v "$tool" >/dev/null || { echo "Falta o $tool (apt-get install $tool)." >&2; exit 1; }; done

work=$(mktemp -d)
password="bench-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
args=(--port 0 --demo --demo-password "$password" --quiet)
[ "${ZUV_BENCH_DATA:-0}" = 1 ] && args+=(--data "$work/data")
"$exe" "${args[@]}" >"$work/out" 2>"$work/err" &
pid=$!
loops=()
cleanup() {
  for l in "${loops[@]}"; do kill "$l" 2>/dev/null || true; done
  kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 200); do grep -q listening "$work/out" && break; sleep 0.05; done
url=$(sed -n 's/^zuvarento-cloud listening on //p' "$work/out")
[ -n "$url" ] || { echo "O serviço não arrancou." >&2; cat "$work/err" >&2; exit 1; }

token=$(curl -sf -X POST "$url/api/auth/proxy/signin" -H 'Content-Type: application/json' \
  -d "{\"email\":\"demo@zuvarento.ao\",\"password\":\"$password\"}" | sed -n 's/.*"idToken":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || { echo "A entrada de demonstração falhou." >&2; exit 1; }

me() {
  wrk -t4 -c50 -d"${seconds}s" --latency -H "Authorization: Bearer $token" "$url/api/auth/me" |
    awk '/Requests\/sec/ {rps=$2} /^ +50%/ {p50=$2} /^ +99%/ {p99=$2} END {printf "requests/s %s  p50 %s  p99 %s\n", rps, p50, p99}'
}

echo "1. GET /api/auth/me, 50 ligações, ${seconds}s:"
echo "   $(me)"

signups() {
  local n=0
  while :; do
    n=$((n + 1))
    curl -s -o /dev/null -X POST "$url/api/auth/proxy/signup" -H 'Content-Type: application/json' \
      -d "{\"name\":\"Carga\",\"email\":\"carga-$1-$n-$RANDOM@bench.ao\",\"password\":\"palavra-passe-$n\"}" || true
  done
}
for i in 1 2 3 4; do signups "$i" & loops+=($!); done
sleep 1
echo "2. O mesmo com quatro ciclos de registo (Argon2id interactivo) a correr:"
echo "   $(me)"
for l in "${loops[@]}"; do kill "$l" 2>/dev/null || true; done
wait "${loops[@]}" 2>/dev/null || true
loops=()

# 32 MiB of nested arrays: "[" x 16 Mi then "]" x 16 Mi.
python3 -c "import sys; n=16*1024*1024; sys.stdout.write('['*n + ']'*n)" >"$work/nested.json"
rss() { awk "/^$1:/ {print \$2}" "/proc/$pid/status"; }
before=$(rss VmRSS)
# Peak memory from here on (the sign-ups' hashing had its own peak): "5" resets VmHWM.
echo 5 >"/proc/$pid/clear_refs" 2>/dev/null || echo "   (VmHWM não pôde ser reposto: o pico inclui os registos)"
start=$(date +%s%N)
for i in $(seq 64); do
  curl -s -o /dev/null -w '%{http_code}\n' -X PATCH "$url/api/auth/me" -H 'Content-Type: application/json' \
    --data-binary @"$work/nested.json" >>"$work/codes" 2>/dev/null &
  loops+=($!)
done
wait "${loops[@]}" 2>/dev/null || true
loops=()
elapsed=$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN {printf "%.1f", (b - a) / 1e9}')
echo "3. 64 clientes com corpos de 32 MiB encaixados, sem token (${elapsed}s):"
echo "   respostas: $(sort "$work/codes" | uniq -c | awk '{printf "%s×%s ", $1, $2}')"
echo "   memória do serviço: antes ${before} KiB, pico $(rss VmHWM) KiB (VmHWM)"
