#!/usr/bin/env bash
# The sales report of a year holding 100 000 documents (GET /api/reports/sales, wrk at one and four
# connections, p50 and p99). The report reads the first 20 000 of them (its cap) and says so.
# Starts its own zuvarento-cloud (test mode, a data folder of its own) on a free port.
# Usage: bench/report-sales.sh [build folder]   (ZUV_BENCH_SECONDS, default 10, per wrk run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
cloud_bench_init "${1:-}" wrk curl sqlite3

start
bench_company carga@relatorios.bench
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
for c in 1 4; do
  echo "GET /api/reports/sales de um ano, $c ligação(ões), ${seconds}s:"
  echo "   $(wrk -t"$c" -c"$c" -d"${seconds}s" --timeout 30s --latency -H "Authorization: Bearer $token" "$url$path" | figures)"
done
