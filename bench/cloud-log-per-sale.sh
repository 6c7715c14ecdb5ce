#!/usr/bin/env bash
# What a sale costs the write-ahead log: sales of 5 catalogue lines (two categories, stock moved,
# every kept figure written) at 4 connections for ZUV_BENCH_SECONDS (default 10), then the bytes
# written to the log per sale (the service counts them: /api/health's database.log.written) beside
# what the rows a sale adds take in the database, and the files on disk at the end: the log stays
# near its checkpoint size, the rows in the database.
# Starts its own zuvarento-cloud (test mode, a data folder of its own) on a free port.
# Usage: bench/cloud-log-per-sale.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
cloud_bench_init "${1:-}" wrk curl sqlite3

start
bench_company carga@registo.bench
api() {
  curl -sf -X "$1" "$url$2" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' ${3:+-d "$3"}
}
id_of() { sed -n 's/.*"id":"\([^"]*\)".*/\1/p' | head -n 1; }
categories=()
for name in Mercearia Bebidas; do
  categories+=("$(api POST /api/categories "{\"name\":\"$name\"}" | id_of)")
done
items=
for i in 1 2 3 4 5; do
  product=$(api POST /api/products "{\"name\":\"Artigo $i\",\"price\":$((100 * i)),\"iva\":14,\"stock\":1000000,\"categoryId\":\"${categories[$((i % 2))]}\"}" | id_of)
  items+="${items:+,}{\"productId\":\"$product\",\"description\":\"Artigo $i\",\"quantity\":$i,\"unitPrice\":$((100 * i)),\"iva\":14}"
done
sale="{\"invoiceType\":\"FR\",\"customer\":{\"name\":\"Consumidor Final\",\"nif\":\"999999999\"},\"items\":[$items],\"paymentMethod\":\"Dinheiro\"}"
api POST /api/invoices "$sale" >/dev/null

written() { curl -sf "$url/api/health" | sed -n 's/.*"written":\([0-9]*\).*/\1/p'; }
sold() { api GET '/api/documents?type=FR&pageSize=1' | sed -n 's/.*"total":\([0-9]*\).*/\1/p'; }

# What the rows take in the database (the tables' and indexes' cells, without the pages' free room).
db="$work/data/zuvarento-cloud.db"
payload() { sqlite3 "$db" "SELECT SUM(payload) FROM dbstat"; }

sale_script "$sale" registo >"$work/emit.lua"
before=$(written)
sales_before=$(sold)
rows_before=$(payload)
echo "POST /api/invoices (5 linhas do catálogo), 4 ligações, ${seconds}s:"
echo "   $(wrk -t2 -c4 -d"${seconds}s" --latency -s "$work/emit.lua" -H "Authorization: Bearer $token" \
  "$url/api/invoices" | figures)"
after=$(written)
sales=$(($(sold) - sales_before))
rows=$((($(payload) - rows_before) / sales))
page=$(sqlite3 "$db" "PRAGMA page_size")
per_sale=$(((after - before) / sales))
echo "Vendas: $sales; escrito no registo: $(((after - before) / 1024 / 1024)) MB," \
  "$((per_sale / 1024)) KB por venda ($((per_sale / (page + 24))) páginas de $page bytes)."
echo "As linhas que uma venda acrescenta ocupam $((rows / 1024)) KB: o registo escreve" \
  "$(awk -v w="$per_sale" -v r="$rows" 'BEGIN {printf "%.1f", w / r}')× isso."
echo "No disco: base $(($(stat -c %s "$db") / 1024 / 1024)) MB, registo $(($(stat -c %s "$db-wal" 2>/dev/null || echo 0) / 1024)) KB."
