#!/usr/bin/env bash
# Requests per second and p99 latency of GET /api/auth/me on loopback, 50 connections.
# Starts its own zuvarento-cloud (in-memory database, demo data) on a free port, signs in the demo
# account and runs wrk with that session. Usage: bench/cloud-auth-me.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${ZUV_BUILD_DIR:-$root/build}}"
exe="$build/cloud/zuvarento-cloud"
[ -x "$exe" ] || { echo "Falta $exe: compile primeiro (cmake --build $build)." >&2; exit 1; }
command -v wrk >/dev/null || { echo "Falta o wrk (apt-get install wrk)." >&2; exit 1; }

password="bench-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
out=$(mktemp)
"$exe" --port 0 --demo --demo-password "$password" --quiet >"$out" 2>/dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -f "$out"' EXIT

for _ in $(seq 100); do grep -q listening "$out" && break; sleep 0.05; done
url=$(sed -n 's/^zuvarento-cloud listening on //p' "$out")
[ -n "$url" ] || { echo "O serviço não arrancou." >&2; exit 1; }

token=$(curl -sf -X POST "$url/api/auth/proxy/signin" -H 'Content-Type: application/json' \
  -d "{\"email\":\"demo@zuvarento.ao\",\"password\":\"$password\"}" |
  sed -n 's/.*"idToken":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || { echo "A entrada de demonstração falhou." >&2; exit 1; }

echo "GET $url/api/auth/me  (wrk -t4 -c50 -d${ZUV_BENCH_SECONDS:-10}s --latency)"
wrk -t4 -c50 -d"${ZUV_BENCH_SECONDS:-10}s" --latency -H "Authorization: Bearer $token" "$url/api/auth/me" |
  tee /dev/stderr | awk '/Requests\/sec/ {rps=$2} /^ +99%/ {p99=$2} END {print "requests/s: " rps "  p99: " p99}'
