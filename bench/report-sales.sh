#!/usr/bin/env bash
# The accountant's and the owner's figures over a year of 100 000 documents: the accounting summary
# of the year and of one month (GET /api/accounting/summary), the dashboard (GET
# /api/documents/summary), the sales report of the year (GET /api/reports/sales), of a category of
# one product and of one of two (categoryId) and the report of one product over the year (GET
# /api/reports/product/:id), each with wrk at one and four connections (p50 and p99); then a product
# of 50 000 documents moves to the other category, and the time its documents take to be filed
# again under it is shown. The documents are copies of four issued ones (three
# invoice-receipts of catalogue products, one invoice still to be received), one every 5 minutes
# back over the last year, written straight into the database; the service then starts again and
# makes its kept figures from them, as its migration does for an older database (the time it takes
# is shown). Starts its own zuvarento-cloud (test mode, a data folder of its own) on a free port.
# Usage: bench/report-sales.sh [build folder]   (ZUV_BENCH_SECONDS, default 10, per wrk run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
cloud_bench_init "${1:-}" wrk curl sqlite3

start
bench_company carga@relatorios.bench
api() { curl -sf -X POST "$url$1" -H "Authorization: Bearer $token" -H "Idempotency-Key: $2" \
  -H 'Content-Type: application/json' -d "$3"; }
grocery=$(api /api/categories c-mercearia '{"name":"Mercearia","description":""}' |
  grep -o '"id":"[^"]*"' | head -1 | cut -d'"' -f4)
product() {
  api /api/products "p-$1" "{\"name\":\"$1\",\"type\":\"servico\",\"price\":$2,\"iva\":14,\"cost\":$3${4:+,\"categoryId\":\"$4\"}}" |
    grep -o '"id":"[^"]*"' | head -1 | cut -d'"' -f4
}
others=$(api /api/categories c-outros '{"name":"Outros","description":""}' |
  grep -o '"id":"[^"]*"' | head -1 | cut -d'"' -f4)
rice=$(product Arroz 1250 900 "$grocery")
oil=$(product Óleo 2100 1500 "$others")
book=$(product Livro 3000 2000 "$others")
item() { echo "{\"productId\":\"$1\",\"description\":\"$2\",\"quantity\":$3,\"unitPrice\":$4,\"iva\":14}"; }
api /api/invoices um "{\"invoiceType\":\"FR\",\"customer\":{\"name\":\"Consumidor Final\",\"nif\":\"999999999\"},\"items\":[$(item "$rice" Arroz 2 1250),$(item "$book" Livro 1 3000)],\"paymentMethod\":\"TPA\"}" >/dev/null
api /api/invoices dois "{\"invoiceType\":\"FR\",\"customer\":{\"name\":\"Hotel Baía Azul\",\"nif\":\"5000123987\"},\"items\":[$(item "$oil" Óleo 6 2100)],\"paymentMethod\":\"Dinheiro\"}" >/dev/null
api /api/invoices tres "{\"invoiceType\":\"FR\",\"customer\":{\"name\":\"Consumidor Final\",\"nif\":\"999999999\"},\"items\":[$(item "$rice" Arroz 1 1250),$(item "$oil" Óleo 1 2100)],\"paymentMethod\":\"Multicaixa Express\"}" >/dev/null
api /api/invoices quatro "{\"invoiceType\":\"FT\",\"customer\":{\"name\":\"Escola Nova\",\"nif\":\"5000999888\"},\"items\":[$(item "$book" Livro 10 3000)],\"paymentMethod\":\"Transferência Bancária\"}" >/dev/null

# 100 000 copies of those four, one every 5 minutes back over the last year.
stop
sqlite3 "$work/data/zuvarento-cloud.db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000),
  models AS (SELECT *, row_number() OVER (ORDER BY rowid) - 1 AS k FROM documents),
  copies AS (SELECT n.i, m.*, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || (n.i * 300) || ' seconds') AS at
             FROM n JOIN models m ON m.k = n.i % 4)
INSERT INTO documents (id, tenant_id, store_id, number, type, year, seq, month, issued_at, customer_name,
  customer_nif, customer_key, fiscal_amount, agt_status, agt_due_ms, agt_outcome, print_count, data, updated_at)
SELECT 'dc_carga_' || i, tenant_id, store_id, type || ' 1999/' || i, type, 1999, i,
  strftime('%Y-%m', at, '+1 hour'), at, customer_name, customer_nif, customer_key, fiscal_amount, agt_status, NULL,
  NULL, 0, json_set(data, '$.invoiceNumber', type || ' 1999/' || i, '$.issuedAt', at), updated_at
FROM copies;
-- The kept figures are made again from every document at the next start.
DELETE FROM schema_version WHERE version IN (17, 22, 23, 32, 33);
DROP VIEW IF EXISTS sales_by_day;
DROP VIEW IF EXISTS sales_by_hour;
DROP VIEW IF EXISTS sales_by_person;
DROP VIEW IF EXISTS sales_by_rate;
DROP VIEW IF EXISTS sales_by_payment;
DROP VIEW IF EXISTS sales_by_product;
DROP VIEW IF EXISTS sales_by_customer;
DROP TABLE IF EXISTS sale_figures;
DROP TABLE IF EXISTS receivables;
DROP TABLE IF EXISTS receivable_totals;
DROP VIEW IF EXISTS sales_by_product_month;
DROP VIEW IF EXISTS sales_by_hour_month;
DROP VIEW IF EXISTS sales_by_person_month;
DROP VIEW IF EXISTS sales_by_payment_month;
DROP TABLE IF EXISTS sales_lines;
DROP TABLE IF EXISTS sales_line_payments;
DROP TABLE IF EXISTS sales_by_category;
DROP TABLE IF EXISTS sale_categories;
DROP TABLE IF EXISTS category_moves;
SQL
began=$(date +%s%N)
start_tries=1200 start
echo "   documentos no ano: 100 004; arranque com os números refeitos: $((($(date +%s%N) - began) / 1000000)) ms"
token=$(signin)
to=$(date -u -d '+1 hour' +%F)
from=$(date -u -d '+1 hour -364 days' +%F)
month=${to:0:7}
sold=$(curl -sf "$url/api/reports/sales?from=$from&to=$to" -H "Authorization: Bearer $token" |
  sed -n 's/.*"sales":\([0-9]*\).*/\1/p')
echo "   documentos que o relatório do ano conta: $sold"
for case in "resumo de contabilidade, ano|/api/accounting/summary?period=year&ref=$month" \
  "resumo de contabilidade, mês|/api/accounting/summary?period=month&ref=$month" \
  "painel|/api/documents/summary" \
  "relatório de vendas de um ano|/api/reports/sales?from=$from&to=$to" \
  "relatório de vendas de um ano, uma categoria|/api/reports/sales?from=$from&to=$to&categoryId=$grocery" \
  "relatório de vendas de um ano, uma categoria de dois produtos|/api/reports/sales?from=$from&to=$to&categoryId=$others" \
  "relatório de um produto, um ano|/api/reports/product/$rice?from=$from&to=$to"; do
  name=${case%%|*}
  path=${case#*|}
  # One request on its own first: a figure even where wrk's window is shorter than one answer.
  echo "$name: um pedido sozinho $(curl -sf -o /dev/null -w '%{time_total}' -H "Authorization: Bearer $token" \
    "$url$path") s"
  for c in 1 4; do
    echo "$name ($path), $c ligação(ões), ${seconds}s:"
    echo "   $(wrk -t"$c" -c"$c" -d"${seconds}s" --timeout 30s --latency -H "Authorization: Bearer $token" "$url$path" |
      figures)"
  done
done

# Arroz moves to "Outros": its 50 000 documents are filed again under it, a few at a time, while
# both categories' reports read the lines; then they read their own figures again.
curl -sf -X PUT "$url/api/products/$rice" -H "Authorization: Bearer $token" -H "Idempotency-Key: mover" \
  -H 'Content-Type: application/json' \
  -d "{\"name\":\"Arroz\",\"type\":\"servico\",\"price\":1250,\"iva\":14,\"cost\":900,\"categoryId\":\"$others\"}" >/dev/null
began=$(date +%s%N)
path="/api/reports/sales?from=$from&to=$to&categoryId=$others"
echo "relatório da categoria que o Arroz passou a ter, enquanto os documentos dele são arquivados de novo: $(curl -sf \
  -o /dev/null -w '%{time_total}' -H "Authorization: Bearer $token" "$url$path") s"
# Meanwhile the owner signs in again and again and sells, each answer's status kept.
(
  while :; do
    curl -s -o /dev/null -w '%{http_code}\n' -X POST "$url/api/auth/proxy/signin" -H 'Content-Type: application/json' \
      -d "{\"email\":\"$bench_email\",\"password\":\"$bench_password\"}"
    curl -s -o /dev/null -w '%{http_code}\n' -X POST "$url/api/invoices" -H "Authorization: Bearer $token" \
      -H 'Content-Type: application/json' -d "{\"invoiceType\":\"FR\",\"customer\":{\"name\":\"Consumidor Final\",\"nif\":\"999999999\"},\"items\":[$(item "$oil" Óleo 1 2100)],\"paymentMethod\":\"Dinheiro\"}"
  done
) >"$work/during" &
callers=$!
# Read-only: a shell that opens the live database to write would take its write-ahead log away.
while [ "$(sqlite3 "file:$work/data/zuvarento-cloud.db?mode=ro" 'SELECT count(*) FROM category_moves')" != 0 ]; do
  sleep 0.1
done
kill "$callers" 2>/dev/null || true
wait "$callers" 2>/dev/null || true
echo "   documentos do Arroz arquivados de novo na nova categoria em $((($(date +%s%N) - began) / 1000000)) ms"
echo "   entretanto, entradas e vendas do dono: $(sort "$work/during" | uniq -c | awk '{printf "%s%s × %s", (NR > 1 ? ", " : ""), $1, $2}')"
echo "$path, depois, 4 ligações, ${seconds}s:"
echo "   $(wrk -t4 -c4 -d"${seconds}s" --timeout 30s --latency -H "Authorization: Bearer $token" "$url$path" | figures)"
