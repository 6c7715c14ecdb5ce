#!/usr/bin/env bash
# A large company's backup while another company sells, on loopback. The company copied has
# 100 000 documents and digital files of ZUV_BENCH_FILES_GB (default 3) GB in all, in files of
# 512 MB that do not shrink; the other sells at 10 connections (wrk) without a copy, then for
# ZUV_BENCH_SECONDS (default 20) while copies of the first are made one after the other. Reports
# the sales' p50 and p99 both ways, each copy's time and size, the write-ahead log's size sampled
# over the run (it must not grow with the copy), and the service's peak memory.
# Starts its own zuvarento-cloud (test mode, a data folder of its own) on a free port.
# Usage: bench/cloud-backup.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
cloud_bench_init "${1:-}" wrk curl sqlite3 unzip
seconds="${ZUV_BENCH_SECONDS:-20}"
gb="${ZUV_BENCH_FILES_GB:-3}"

start
db="$work/data/zuvarento-cloud.db"
sale='{"invoiceType":"FR","customer":{"name":"Consumidor Final","nif":"999999999"},"items":[{"description":"Arroz","quantity":2,"unitPrice":1250,"iva":14}],"paymentMethod":"TPA"}'
emit() {
  curl -sf -X POST "$url/api/invoices" -H "Authorization: Bearer $1" -H 'Content-Type: application/json' \
    -H "Idempotency-Key: $2" -d "$sale" >/dev/null
}

# The company copied: its documents and its digital files, as an upload leaves them.
bench_company grande@copias.bench
big=$token
emit "$big" copia-primeira
curl -sf -X POST "$url/api/test/documents/copies" -H "Authorization: Bearer $big" \
  -H 'Content-Type: application/json' -d '{"count":99999}' >/dev/null
tenant=$(sqlite3 "$db" "SELECT tenant_id FROM documents LIMIT 1")
files=$((gb * 2))
for i in $(seq "$files"); do
  head -c $((512 * 1024 * 1024)) /dev/urandom >"$work/data/files/pf_grande_$i"
  sqlite3 "$db" "INSERT INTO product_files (key, tenant_id, product_id, name, size, content_type)
    VALUES ('pf_grande_$i', '$tenant', 'pr_grande', 'video-$i.mp4', $(stat -c %s "$work/data/files/pf_grande_$i"), 'video/mp4')"
done
echo "Empresa copiada: 100 000 documentos e $files ficheiros digitais de 512 MB ($gb GB)."

# The company that sells meanwhile.
bench_company loja@vendas.bench
seller=$token
emit "$seller" venda-primeira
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
  wrk.headers["Idempotency-Key"] = run .. "-" .. tostring(tid) .. "-" .. n
  return wrk.format()
end
LUA
sell() {
  sed "1i run = \"$1\"" "$work/emit.lua" >"$work/emit-$1.lua"
  wrk -t4 -c10 -d"$2s" --latency -s "$work/emit-$1.lua" -H "Authorization: Bearer $seller" "$url/api/invoices" | figures
}
peak() { sed -n 's/^VmHWM:\s*//p' "/proc/$pid/status"; }
wal() { stat -c %s "$db-wal" 2>/dev/null || echo 0; }

echo "POST /api/invoices da outra empresa, sem cópia, 10 ligações, 10s:"
echo "   $(sell sem 10)"
echo "Memória máxima do serviço antes das cópias: $(peak)"

# The log's size, every quarter of a second, until told to stop.
(
  t0=$(date +%s.%N)
  while [ ! -e "$work/stop" ]; do
    echo "$(echo "$(date +%s.%N) - $t0" | bc) $(wal)" >>"$work/wal.log"
    sleep 0.25
  done
) &
sampler=$!
# Copies of the large company, one after the other, while the other sells; each ZIP is removed once
# made (the next copy is not being written then), so the disk holds one at a time.
(
  n=0
  while [ ! -e "$work/stop" ]; do
    n=$((n + 1))
    t0=$(date +%s.%N)
    status=$(curl -s -o "$work/backup.json" -w '%{http_code}' -X POST "$url/api/tenant/backups" \
      -H "Authorization: Bearer $big" -H 'Content-Length: 0')
    t1=$(date +%s.%N)
    size=$(sed -n 's/.*"size":\([0-9]*\).*/\1/p' "$work/backup.json")
    if [ "$n" = 1 ] && [ "$status" = 201 ]; then
      zip=$(ls "$work/data/files"/backup-*.zip)
      echo "$(unzip -l "$zip" | tail -n 1 | awk '{print $2}') entradas, unzip -t: $(unzip -tqq "$zip" 2>&1 | head -n 1)" \
        >"$work/entries"
    fi
    echo "$status $(echo "$t1 - $t0" | bc) ${size:-0}" >>"$work/backups.log"
    rm -f "$work/data/files"/backup-*.zip
  done
) &
copier=$!
sleep 1
echo "POST /api/invoices da outra empresa durante as cópias, 10 ligações, ${seconds}s:"
echo "   $(sell durante "$seconds")"
touch "$work/stop"
wait "$copier" "$sampler"

awk '{printf "POST /api/tenant/backups: %s em %.1fs, %.2f GB\n", $1, $2, $3 / 1073741824}' "$work/backups.log"
[ -s "$work/entries" ] && echo "A primeira cópia: $(cat "$work/entries")"
awk 'NR == 1 {first = $2} {if ($2 > max) max = $2; last = $2; n++}
     END {printf "Registo (WAL) durante a corrida: %d amostras, no início %.1f MB, no máximo %.1f MB, no fim %.1f MB\n",
          n, first / 1048576, max / 1048576, last / 1048576}' "$work/wal.log"
echo "Memória máxima do serviço depois das cópias: $(peak)"
