#!/usr/bin/env bash
# Sales documents under load, on loopback (wrk, p50 and p99), with 100 000 documents stored (copies
# of one issued document, numbered by the service as it numbers a sale, so later sales go on from
# them; ZUV_BENCH_DOCUMENTS to change how many):
#  1. POST /api/invoices (an FR of two lines, a fresh Idempotency-Key each) at 10 and 50 connections,
#     each after 2 s of the same not counted;
#  2. the first page of GET /api/documents, at 10 connections.
# At the end the numbering is checked: every FR number from 1 to the last, none twice.
# Starts its own zuvarento-cloud (test mode, a data folder of its own) on a free port.
# Usage: bench/cloud-documents.sh [build folder]   (ZUV_BENCH_SECONDS, default 10, per wrk run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
cloud_bench_init "${1:-}" wrk curl sqlite3

start
bench_company carga@documentos.bench
documents="${ZUV_BENCH_DOCUMENTS:-100000}"

sale='{"invoiceType":"FR","customer":{"name":"Consumidor Final","nif":"999999999"},"items":[{"description":"Arroz","quantity":2,"unitPrice":1250,"iva":14},{"description":"Livro","quantity":1,"unitPrice":3000,"iva":0}],"scheme":"M00","paymentMethod":"TPA"}'
curl -sf -X POST "$url/api/invoices" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -H 'Idempotency-Key: carga-primeira' -d "$sale" >/dev/null
curl -sf -X POST "$url/api/test/documents/copies" -H "Authorization: Bearer $token" \
  -H 'Content-Type: application/json' -d "{\"count\":$((documents - 1))}" >/dev/null

# The seeded rows reach the disk before any figure: the kernel writing them back meanwhile would
# slow every write of the runs below, a cost of the seeding and not of a sale.
sync -f "$work/data"
sale_script "$sale" carga >"$work/emit.lua"
for c in 10 50; do
  # A short run first, not counted: the connections, their threads and their database handles
  # are opened, as on a counter that has been selling for a while.
  wrk -t4 -c"$c" -d2s -s "$work/emit.lua" -H "Authorization: Bearer $token" "$url/api/invoices" >/dev/null
  echo "POST /api/invoices ($documents documentos guardados), $c ligações, ${seconds}s:"
  echo "   $(wrk -t4 -c"$c" -d"${seconds}s" --latency -s "$work/emit.lua" -H "Authorization: Bearer $token" \
    "$url/api/invoices" | figures)"
done

echo "GET /api/documents?page=1, 10 ligações, ${seconds}s:"
echo "   $(wrk -t4 -c10 -d"${seconds}s" --latency -H "Authorization: Bearer $token" "$url/api/documents?page=1" | figures)"

stop
db="$work/data/zuvarento-cloud.db"
sqlite3 "$db" "SELECT CASE WHEN COUNT(*) = MAX(seq) AND COUNT(DISTINCT seq) = COUNT(*) THEN
  'Numeração: ' || COUNT(*) || ' FR, de 1 a ' || MAX(seq) || ', sem falhas nem repetidos.'
  ELSE 'NUMERAÇÃO COM FALHAS: ' || COUNT(*) || ' FR, último ' || MAX(seq) END FROM documents WHERE type = 'FR'"
