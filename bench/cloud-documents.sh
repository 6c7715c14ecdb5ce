#!/usr/bin/env bash
# Sales documents under load, on loopback (wrk, p50 and p99):
#  1. POST /api/invoices (an FR of two lines, a fresh Idempotency-Key each) at 10 and 50 connections;
#  2. the first page of GET /api/documents with 100 000 documents stored, at 10 connections.
# Starts its own zuvarento-cloud (test mode, a data folder of its own) on a free port.
# Usage: bench/cloud-documents.sh [build folder]   (ZUV_BENCH_SECONDS, default 10, per wrk run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
cloud_bench_init "${1:-}" wrk curl sqlite3

start
bench_company carga@documentos.bench

cat >"$work/emit.lua" <<'LUA'
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("tid", counter)
end
local n = 0
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"invoiceType":"FR","customer":{"name":"Consumidor Final","nif":"999999999"},' ..
  '"items":[{"description":"Arroz","quantity":2,"unitPrice":1250,"iva":14},' ..
  '{"description":"Livro","quantity":1,"unitPrice":3000,"iva":0}],"scheme":"M00","paymentMethod":"TPA"}'
function request()
  n = n + 1
  wrk.headers["Idempotency-Key"] = "carga-" .. tostring(tid) .. "-" .. n
  return wrk.format()
end
LUA
for c in 10 50; do
  echo "POST /api/invoices, $c ligações, ${seconds}s:"
  echo "   $(wrk -t4 -c"$c" -d"${seconds}s" --latency -s "$work/emit.lua" -H "Authorization: Bearer $token" \
    "$url/api/invoices" | figures)"
done

# 100 000 documents: copies of one issued document, numbered on, written straight into the database.
stop
db="$work/data/zuvarento-cloud.db"
sqlite3 "$db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000),
  one AS (SELECT * FROM documents LIMIT 1),
  top AS (SELECT MAX(seq) AS s FROM documents WHERE type = 'FR')
INSERT INTO documents (id, tenant_id, store_id, number, type, year, seq, month, issued_at, customer_name,
  customer_nif, customer_key, fiscal_amount, agt_status, agt_due_ms, agt_outcome, print_count, data, updated_at)
SELECT 'dc_carga_' || i, tenant_id, store_id, 'FR ' || year || '/' || (top.s + i), type, year, top.s + i, month,
  strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || i || ' seconds'), customer_name, customer_nif, customer_key,
  fiscal_amount, agt_status, NULL, NULL, 0, json_set(data, '$.invoiceNumber', 'FR ' || year || '/' || (top.s + i)),
  updated_at
FROM n, one, top;
DELETE FROM documents WHERE id NOT LIKE 'dc_carga_%' AND rowid NOT IN (SELECT rowid FROM documents ORDER BY rowid DESC LIMIT 100000);
SQL
stored=$(sqlite3 "$db" "SELECT COUNT(*) FROM documents")
start
token=$(signin)
echo "GET /api/documents?page=1 ($stored documentos), 10 ligações, ${seconds}s:"
echo "   $(wrk -t4 -c10 -d"${seconds}s" --latency -H "Authorization: Bearer $token" "$url/api/documents?page=1" | figures)"
