#!/usr/bin/env bash
# A large company's backup while another company sells, on loopback. The company copied has
# 100 000 documents and digital files of ZUV_BENCH_FILES_GB (default 3) GB in all, in files of
# 512 MB that do not shrink; the other sells ZUV_BENCH_RATE sales a second (default 100) without a
# copy, then for ZUV_BENCH_SECONDS (default 20) while copies of the first are made one after the
# other. Reports
# the sales' p50 and p99 both ways, each copy's time and size, the write-ahead log's size sampled
# over each run (emptied before it), and the service's peak memory; then, for comparison, the same
# sales while another program holds a read transaction open, as a copy read from the live
# database did.
# Starts its own zuvarento-cloud (test mode, a data folder of its own) on a free port.
# Usage: bench/cloud-backup.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
cloud_bench_init "${1:-}" curl sqlite3 unzip python3
seconds="${ZUV_BENCH_SECONDS:-20}"
gb="${ZUV_BENCH_FILES_GB:-3}"
rate="${ZUV_BENCH_RATE:-100}"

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
# The seller: one connection, a sale every 1/ZUV_BENCH_RATE s (default 100 a second) whatever the
# answers take, so the log can be checkpointed between sales as in a shop; prints the count and the
# latencies' p50 and p99. A seller at full speed on many connections leaves the log no moment to be
# reset, copy or no copy.
cat >"$work/sell.py" <<'PY'
import http.client, json, sys, time, urllib.parse
url, token, run, seconds, rate, sale = sys.argv[1:7]
u = urllib.parse.urlparse(url)
conn = http.client.HTTPConnection(u.hostname, u.port)
gap, end, took, bad, n = 1 / float(rate), time.monotonic() + float(seconds), [], 0, 0
next_at = time.monotonic()
while time.monotonic() < end:
    n += 1
    t0 = time.monotonic()
    conn.request("POST", "/api/invoices", sale, {"Authorization": "Bearer " + token,
                 "Content-Type": "application/json", "Idempotency-Key": "%s-%d" % (run, n)})
    r = conn.getresponse()
    r.read()
    took.append((time.monotonic() - t0) * 1000)
    bad += r.status != 201
    next_at += gap
    time.sleep(max(0, next_at - time.monotonic()))
took.sort()
p = lambda q: took[min(len(took) - 1, int(q * len(took)))]
print("vendas %d (%.0f/s)  p50 %.2fms  p99 %.2fms  máximo %.2fms%s" % (len(took), len(took) / float(seconds),
      p(0.5), p(0.99), took[-1], ("  (não 201: %d)" % bad) if bad else ""))
PY
sell() { python3 "$work/sell.py" "$url" "$seller" "$1" "$2" "$rate" "$sale"; }
peak() { sed -n 's/^VmHWM:\s*//p' "/proc/$pid/status"; }
wal() { stat -c %s "$db-wal" 2>/dev/null || echo 0; }

# The log emptied (the set-up's large writes left it long), then its size every quarter of a second
# into $1 until $work/stop appears; `walFigures` sums it up.
emptyLog() { sqlite3 -cmd '.timeout 30000' "$db" 'PRAGMA wal_checkpoint(TRUNCATE)' >/dev/null; }
sample() {
  rm -f "$work/stop"
  (
    while [ ! -e "$work/stop" ]; do
      wal >>"$1"
      sleep 0.25
    done
  ) &
  sampler=$!
}
walFigures() {
  awk 'NR == 1 {first = $1} {if ($1 > max) max = $1; last = $1; n++}
       END {printf "%d amostras, no início %.1f MB, no máximo %.1f MB, no fim %.1f MB\n",
            n, first / 1048576, max / 1048576, last / 1048576}' "$1"
}

emptyLog
sample "$work/wal-sem.log"
echo "POST /api/invoices da outra empresa, sem cópia, ${rate} por segundo, ${seconds}s:"
echo "   $(sell sem "$seconds")"
touch "$work/stop"
wait "$sampler"
echo "   registo (WAL): $(walFigures "$work/wal-sem.log")"
echo "Memória máxima do serviço antes das cópias: $(peak)"

emptyLog
sample "$work/wal.log"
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
      tested=$(unzip -tqq "$zip" >/dev/null 2>&1 && echo "sem erros" || echo "com erros")
      echo "$(unzip -l "$zip" | tail -n 1 | awk '{print $2}') entradas, unzip -t $tested" >"$work/entries"
    fi
    echo "$status $(echo "$t1 - $t0" | bc) ${size:-0}" >>"$work/backups.log"
    rm -f "$work/data/files"/backup-*.zip
  done
) &
copier=$!
sleep 1
echo "POST /api/invoices da outra empresa durante as cópias, ${rate} por segundo, ${seconds}s:"
echo "   $(sell durante "$seconds")"
touch "$work/stop"
wait "$copier" "$sampler"

awk '{printf "POST /api/tenant/backups: %s em %.1fs, %.2f GB\n", $1, $2, $3 / 1073741824}' "$work/backups.log"
[ -s "$work/entries" ] && echo "A primeira cópia: $(cat "$work/entries")"
echo "   registo (WAL): $(walFigures "$work/wal.log")"
echo "Memória máxima do serviço depois das cópias: $(peak)"

# For comparison: the same sales while another program holds one read transaction open the whole
# time, as a copy read from the live database did.
emptyLog
sample "$work/wal-leitor.log"
(echo "BEGIN; SELECT COUNT(*) FROM documents;"; sleep $((seconds + 2)); echo "COMMIT;") | sqlite3 "$db" >/dev/null &
reader=$!
sleep 1
echo "POST /api/invoices da outra empresa com uma leitura aberta todo o tempo (sem cópia), ${seconds}s:"
echo "   $(sell leitor "$seconds")"
touch "$work/stop"
wait "$sampler" "$reader"
echo "   registo (WAL): $(walFigures "$work/wal-leitor.log")"
