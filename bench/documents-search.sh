#!/usr/bin/env bash
# The documents list and its export over a year of documents, at 100 000 and then 300 000 of them
# (one every 5 or so minutes back over the last year; nine in ten to "Consumidor Final", the others
# to 200 named customers): wrk at one connection, p50 and p99, of
#  1. the first page of GET /api/documents, without a search;
#  2. a search that finds most documents (q=Consumidor), one that finds a few (a customer's name),
#     a document's number, and one that finds nothing;
#  3. then the whole export of the year (GET /api/documents/export, page after page): the loop's
#     time and the requests' own (curl's time_total, summed), bytes and the service's peak memory.
# Starts its own zuvarento-cloud (test mode, a data folder of its own) on a free port.
# Usage: bench/documents-search.sh [build folder]   (ZUV_BENCH_SECONDS, default 5, per wrk run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
ZUV_BENCH_SECONDS="${ZUV_BENCH_SECONDS:-5}"
cloud_bench_init "${1:-}" wrk curl sqlite3 jq

start
bench_company carga@pesquisa.bench
curl -sf -X POST "$url/api/invoices" -H "Authorization: Bearer $token" -H 'Idempotency-Key: um' \
  -H 'Content-Type: application/json' \
  -d '{"invoiceType":"FR","customer":{"name":"Consumidor Final","nif":"999999999"},"items":[{"description":"Arroz","quantity":2,"unitPrice":1250,"iva":14},{"description":"Livro","quantity":1,"unitPrice":3000,"iva":0}],"scheme":"M00","paymentMethod":"TPA"}' >/dev/null
stop

# Copies of that document numbered from `first` to `last`, spread over the last year.
seed() {
  sqlite3 "$work/data/zuvarento-cloud.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT $1 UNION ALL SELECT i + 1 FROM n WHERE i < $2),
  one AS (SELECT * FROM documents WHERE number NOT LIKE 'FR 1999/%' LIMIT 1),
  at AS (SELECT i, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || ((i * 104729) % 31536000) || ' seconds') AS t,
           CASE WHEN i % 10 = 0 THEN 'Cliente Kwanza ' || (i % 200) ELSE 'Consumidor Final' END AS name,
           CASE WHEN i % 10 = 0 THEN '5000' || printf('%06d', i % 200) ELSE '999999999' END AS nif FROM n)
INSERT INTO documents (id, tenant_id, store_id, number, type, year, seq, month, issued_at, customer_name,
  customer_nif, customer_key, fiscal_amount, agt_status, agt_due_ms, agt_outcome, print_count, data, updated_at)
SELECT 'dc_carga_' || i, tenant_id, store_id, 'FR 1999/' || i, type, 1999, i,
  strftime('%Y-%m', t, '+1 hour'), t, name, nif, nif, fiscal_amount, agt_status, NULL, NULL, 0,
  json_set(data, '$.invoiceNumber', 'FR 1999/' || i, '$.issuedAt', t, '$.customerName', name, '$.customerNif', nif),
  updated_at
FROM at, one;
SQL
}

measure() {
  local documents=$1
  start
  token=$(signin)
  local -a names=("primeira página" "q=Consumidor (quase todos)" "q=Kwanza 17 (um cliente)" "q=FR 1999/4242 (número)"
    "q=Zzqx (nenhum)")
  local -a paths=("/api/documents?page=1" "/api/documents?page=1&q=Consumidor" "/api/documents?page=1&q=Kwanza%2017"
    "/api/documents?page=1&q=FR%201999%2F4242" "/api/documents?page=1&q=Zzqx")
  for i in "${!paths[@]}"; do
    local total
    total=$(curl -sf "$url${paths[$i]}" -H "Authorization: Bearer $token" | jq .total)
    echo "GET /api/documents, ${names[$i]}, $documents documentos ($total encontrados), 1 ligação, ${seconds}s:"
    echo "   $(wrk -t1 -c1 -d"${seconds}s" --timeout 30s --latency -H "Authorization: Bearer $token" "$url${paths[$i]}" | figures)"
  done

  local before after bytes=0 rows=0 pages=0 next="" t0 t1 took served=0
  before=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  t0=$(date +%s.%N)
  while :; do
    took=$(curl -sf -w '%{time_total}' -o "$work/page.json" \
      "$url/api/documents/export${next:+?after=$(jq -rn --arg v "$next" '$v|@uri')}" -H "Authorization: Bearer $token")
    served=$(echo "$served + $took" | bc)
    bytes=$((bytes + $(stat -c %s "$work/page.json")))
    read -r got next < <(jq -r '"\(.documents | length) \(.next // "")"' "$work/page.json")
    rows=$((rows + got))
    pages=$((pages + 1))
    [ -n "$next" ] || break
  done
  t1=$(date +%s.%N)
  after=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  echo "GET /api/documents/export de tudo ($documents documentos): $rows documentos em $pages páginas," \
    "$((bytes / 1024 / 1024)) MB, $(echo "$t1 - $t0" | bc) s com este ciclo ($served s nos pedidos);" \
    "memória do serviço: $((before / 1024)) MB antes," \
    "pico $((after / 1024)) MB"
  stop
}

seed 1 99999
measure 100000
seed 100000 299999
measure 300000
