#!/usr/bin/env bash
# The sales report of a year holding 100 000 documents (GET /api/reports/sales, wrk at one and four
# connections, p50 and p99). The report reads the first 20 000 of them (its cap) and says so.
# Starts its own zuvarento-cloud (test mode, a data folder of its own) on a free port.
# Usage: bench/report-sales.sh [build folder]   (ZUV_BENCH_SECONDS, default 10, per wrk run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${ZUV_BUILD_DIR:-$root/build}}"
exe="$build/cloud/zuvarento-cloud"
seconds="${ZUV_BENCH_SECONDS:-10}"
[ -x "$exe" ] || { echo "Falta $exe: compile primeiro (cmake --build $build)." >&2; exit 1; }
for tool in wrk curl sqlite3; do command -v "$tool" >/dev/null || { echo "Falta o $tool." >&2; exit 1; }; done

work=$(mktemp -d)
pid=
start() {
  "$exe" --port 0 --data "$work/data" --test-mode --password-cost min --quiet >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 200); do grep -q listening "$work/out" && break; sleep 0.05; done
  url=$(sed -n 's/^zuvarento-cloud listening on //p' "$work/out")
  [ -n "$url" ] || { echo "O serviço não arrancou." >&2; cat "$work/err" >&2; exit 1; }
}
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; : >"$work/out"; }
cleanup() { stop; rm -rf "$work"; }
trap cleanup EXIT

start
curl -sf -X POST "$url/api/test/users" -H 'Content-Type: application/json' \
  -d '{"email":"carga@relatorios.bench","password":"carga-12345","tenant":{"name":"Carga"}}' >/dev/null
signin() {
  curl -sf -X POST "$url/api/auth/proxy/signin" -H 'Content-Type: application/json' \
    -d '{"email":"carga@relatorios.bench","password":"carga-12345"}' | sed -n 's/.*"idToken":"\([^"]*\)".*/\1/p'
}
token=$(signin)
curl -sf -X PATCH "$url/api/tenant/fe-mode" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"mode":"interno"}' >/dev/null
curl -sf -X POST "$url/api/invoices" -H "Authorization: Bearer $token" -H 'Idempotency-Key: um' \
  -H 'Content-Type: application/json' \
  -d '{"invoiceType":"FR","customer":{"name":"Consumidor Final","nif":"999999999"},"items":[{"description":"Arroz","quantity":2,"unitPrice":1250,"iva":14},{"description":"Livro","quantity":1,"unitPrice":3000,"iva":0}],"scheme":"M00","paymentMethod":"TPA"}' >/dev/null

# 100 000 copies of that document, one every 5 minutes back over the last year.
stop
sqlite3 "$work/data/zuvarento-cloud.db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000),
  one AS (SELECT * FROM documents LIMIT 1)
INSERT INTO documents (id, tenant_id, store_id, number, type, year, seq, month, issued_at, customer_name,
  customer_nif, customer_key, fiscal_amount, agt_status, agt_due_ms, agt_outcome, print_count, data, updated_at)
SELECT 'dc_carga_' || i, tenant_id, store_id, 'FR 1999/' || i, type, 1999, i, month,
  strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || (i * 300) || ' seconds'), customer_name, customer_nif, customer_key,
  fiscal_amount, agt_status, NULL, NULL, 0,
  json_set(data, '$.invoiceNumber', 'FR 1999/' || i,
           '$.issuedAt', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || (i * 300) || ' seconds')),
  updated_at
FROM n, one;
SQL
start
token=$(signin)
to=$(date -u -d '+1 hour' +%F)
from=$(date -u -d '+1 hour -364 days' +%F)
path="/api/reports/sales?from=$from&to=$to"
truncated=$(curl -sf "$url$path" -H "Authorization: Bearer $token" | sed -n 's/.*"truncated":\([a-z]*\).*/\1/p')
echo "   documentos no ano: 100 001, relatório truncado: $truncated"
figures() {
  awk '/Requests\/sec/ {rps=$2} /^ +50%/ {p50=$2} /^ +99%/ {p99=$2} /Non-2xx/ {bad=$NF}
       END {printf "pedidos/s %s  p50 %s  p99 %s%s\n", rps, p50, p99, (bad ? "  (não 2xx: " bad ")" : "")}'
}
for c in 1 4; do
  echo "GET /api/reports/sales de um ano, $c ligação(ões), ${seconds}s:"
  echo "   $(wrk -t"$c" -c"$c" -d"${seconds}s" --timeout 30s --latency -H "Authorization: Bearer $token" "$url$path" | figures)"
done
