#!/usr/bin/env bash
# A company's backup under load, on loopback: 100 000 documents stored and a digital file of 400 MB
# (ZUV_BENCH_FILE_MB), a backup made while 10 connections sell (wrk, p50 and p99 of the sales), how
# long the backup took, and the service's peak memory before and after it.
# Starts its own zuvarento-cloud (test mode, a data folder of its own) on a free port.
# Usage: bench/cloud-backup.sh [build folder]   (ZUV_BENCH_SECONDS, default 10, of selling)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
cloud_bench_init "${1:-}" wrk curl sqlite3

start
bench_company carga@copias.bench
sale='{"invoiceType":"FR","customer":{"name":"Consumidor Final","nif":"999999999"},"items":[{"description":"Arroz","quantity":2,"unitPrice":1250,"iva":14}],"paymentMethod":"TPA"}'
curl -sf -X POST "$url/api/invoices" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -H 'Idempotency-Key: copia-primeira' -d "$sale" >/dev/null
curl -sf -X POST "$url/api/test/documents/copies" -H "Authorization: Bearer $token" \
  -H 'Content-Type: application/json' -d '{"count":99999}' >/dev/null

# The digital file, as an upload leaves it: its bytes in the files folder and its row.
db="$work/data/zuvarento-cloud.db"
tenant=$(sqlite3 "$db" "SELECT tenant_id FROM documents LIMIT 1")
dd if=/dev/urandom of="$work/data/files/pf_carga" bs=1M count="${ZUV_BENCH_FILE_MB:-400}" status=none
sqlite3 "$db" "INSERT INTO product_files (key, tenant_id, product_id, name, size, content_type)
  VALUES ('pf_carga', '$tenant', 'pr_carga', 'grande.bin', $(stat -c %s "$work/data/files/pf_carga"), 'application/octet-stream')"
peak() { sed -n 's/^VmHWM:\s*//p' "/proc/$pid/status"; }
echo "Memória máxima do serviço antes da cópia: $(peak)"

cat >"$work/emit.lua" <<LUA
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("tid", counter)
end
local n = 0
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '$sale'
function request()
  n = n + 1
  wrk.headers["Idempotency-Key"] = "copia-" .. tostring(tid) .. "-" .. n
  return wrk.format()
end
LUA
(
  t0=$(date +%s.%N)
  status=$(curl -s -o "$work/backup.json" -w '%{http_code}' -X POST "$url/api/tenant/backups" \
    -H "Authorization: Bearer $token" -H 'Content-Length: 0')
  t1=$(date +%s.%N)
  echo "$status $(echo "$t1 - $t0" | bc)" >"$work/backup.time"
) &
backup=$!
echo "POST /api/invoices durante a cópia, 10 ligações, ${seconds}s:"
echo "   $(wrk -t4 -c10 -d"${seconds}s" --latency -s "$work/emit.lua" -H "Authorization: Bearer $token" \
  "$url/api/invoices" | figures)"
wait "$backup"
read -r status took <"$work/backup.time"
echo "POST /api/tenant/backups: $status em ${took}s, $(sed -n 's/.*"size":\([0-9]*\).*/\1/p' "$work/backup.json") bytes"
echo "Memória máxima do serviço depois da cópia: $(peak)"
