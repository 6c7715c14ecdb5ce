/*
 * Writes the part of a backup ZIP that a person opens: Portuguese CSV lists, product pictures and
 * the logo, and it names the digital files that the caller adds later. writeReadableCopy walks a
 * fixed set of lists; writeList runs the SQL of each for one tenant and passes the values by
 * position through listValue and listCell into the ZIP. Names taken from the company's data go
 * through safeFileName and then unused, with one set of taken names for pictures and digital
 * files. A false return means the ZIP refused something; a failed query leaves as a DbError
 * instead.
 */
#include "domain/backup_readable.h"

#include <map>
#include <set>

#include "core/text.h"
#include "domain/backup_lists.h"
#include "domain/backup_statement.h"
#include "core/db.h"

namespace zcloud {

using nlohmann::json;

namespace {

using Query = BackupStatement;

// A column of a list: its heading, and the stored form its value is written from (listValue's
// suffixes: _cents in Kz, _milli a quantity; dates and instants as Luanda's).
struct Column {
  const char* heading;
  // Empty when the stored value needs no unit; listValue then has only the value itself to go by.
  const char* form;
};

// The SELECT must give exactly one value per column, in the same order: nothing matches them by
// name, so a column added to one side alone shifts or loses values.
struct List {
  const char* file;
  std::vector<Column> columns;
  std::string sql;  // one row per line, the columns in order, ?1 the tenant
};

// `id` is an SQL expression spliced into the query, not a value. The id is looked up among the
// stores first, then the warehouses, and is shown as it stands when neither has it.
std::string warehouseName(const std::string& id) {
  return "COALESCE((SELECT s.name FROM stores s WHERE s.tenant_id = ?1 AND s.id = " + id +
         "), (SELECT w.name FROM warehouses w WHERE w.tenant_id = ?1 AND w.id = " + id + "), " + id + ")";
}
// Gives an empty text, not the id, when the store is not found. An unqualified `id` such as
// store_id reaches the outer table only while stores has no column of that name.
std::string storeName(const std::string& id) {
  return "COALESCE((SELECT s.name FROM stores s WHERE s.tenant_id = ?1 AND s.id = " + id + "), '')";
}
// Turns an amount in kwanzas into the whole cents that the _cents form expects: 1234.56 becomes
// 123456. ROUND comes before CAST because CAST only cuts, and a product just under a whole number
// would lose a cent. A NULL amount stays NULL.
std::string kz(const std::string& amount) { return "CAST(ROUND(" + amount + " * 100) AS INTEGER)"; }
// The same for quantities in thousandths: 1.5 becomes 1500, for the _milli form.
std::string qty(const std::string& amount) { return "CAST(ROUND(" + amount + " * 1000) AS INTEGER)"; }
// A NULL flag reads 'não', since CASE takes the ELSE branch for anything not true.
std::string yesNo(const std::string& flag) { return "CASE WHEN " + flag + " THEN 'sim' ELSE 'não' END"; }

// Works only in a query that names documents `d`; a type not listed here is shown as stored.
const std::string kDocumentType =
    "CASE d.type WHEN 'FT' THEN 'Factura' WHEN 'FR' THEN 'Factura-Recibo' WHEN 'NC' THEN 'Nota de Crédito' "
    "WHEN 'ND' THEN 'Nota de Débito' WHEN 'RC' THEN 'Recibo' WHEN 'PROFORMA' THEN 'Factura Pró-forma' "
    "ELSE d.type END";
// Needs stock_moves under the alias `m`; an unknown kind is shown as stored.
const std::string kMoveKind =
    "CASE m.kind WHEN 'opening' THEN 'Stock inicial' WHEN 'sale' THEN 'Venda' WHEN 'return' THEN 'Devolução' "
    "WHEN 'purchase' THEN 'Compra' WHEN 'transfer_in' THEN 'Entrada por transferência' WHEN 'transfer_out' THEN "
    "'Saída por transferência' WHEN 'adjust' THEN 'Acerto' WHEN 'count' THEN 'Inventário' ELSE m.kind END";
const std::string kProductType =
    "CASE p.type WHEN 'fisico' THEN 'Produto Físico' WHEN 'digital' THEN 'Produto Digital' WHEN 'servico' THEN "
    "'Serviço' ELSE p.type END";
// Reads the status from the purchase's JSON and falls back to the table's own column when the JSON
// has none or one not listed.
const std::string kPurchaseStatus =
    "CASE json_extract(c.data, '$.status') WHEN 'DRAFT' THEN 'Rascunho' WHEN 'RECEIVING' THEN 'A receber' WHEN "
    "'RECEIVED' THEN 'Recebida' WHEN 'CANCELLED' THEN 'Cancelada' ELSE c.status END";

// Each query must filter by ?1, in its subqueries and joins too, because the copy holds the rows
// of every company. Amounts read from JSON go through kz or qty, while columns already named
// _cents or _milli are selected as they are; converting those again would multiply them twice.
// Lines come from json_each, whose array keys start at 0, hence the + 1 in the line number; a
// document without items gives no lines.
const std::vector<List>& lists() {
  static const std::vector<List> all{
      {"documentos.csv",
       {{"Número", ""},
        {"Tipo", ""},
        {"Data", ""},
        {"Loja", ""},
        {"Cliente", ""},
        {"NIF do cliente", ""},
        {"Sem IVA (Kz)", "_cents"},
        {"IVA (Kz)", "_cents"},
        {"Total (Kz)", "_cents"},
        {"Pagamento", ""},
        {"Estado", ""},
        {"Estado na AGT", ""}},
       "SELECT d.number, " + kDocumentType + ", d.issued_at, " + storeName("d.store_id") +
           ", d.customer_name, d.customer_nif, " + kz("json_extract(d.data, '$.subtotal')") + ", " +
           kz("json_extract(d.data, '$.taxes')") + ", " + kz("json_extract(d.data, '$.total')") +
           ", json_extract(d.data, '$.paymentMethod'), CASE json_extract(d.data, '$.status') WHEN 'ISSUED' THEN "
           "'Emitido' WHEN 'CONVERTED' THEN 'Pago' WHEN 'CANCELLED' THEN 'Anulado' ELSE json_extract(d.data, "
           "'$.status') END, COALESCE(d.agt_status, '') FROM documents d WHERE d.tenant_id = ?1 ORDER BY "
           "d.issued_at, d.number"},
      {"linhas-dos-documentos.csv",
       {{"Documento", ""},
        {"Linha", ""},
        {"Descrição", ""},
        {"Quantidade", "_milli"},
        {"Preço unitário sem IVA (Kz)", "_cents"},
        {"IVA (%)", ""}},
       "SELECT d.number, l.key + 1, json_extract(l.value, '$.description'), " +
           qty("json_extract(l.value, '$.quantity')") + ", " + kz("json_extract(l.value, '$.unitPrice')") +
           ", json_extract(l.value, '$.iva') FROM documents d, json_each(d.data, '$.items') l WHERE d.tenant_id = "
           "?1 ORDER BY d.issued_at, d.number, l.key"},
      {"clientes.csv",
       {{"Nome", ""},
        {"NIF", ""},
        {"Telefone", ""},
        {"Email", ""},
        {"Morada", ""},
        {"Limite de crédito (Kz)", "_cents"},
        {"Criado a", ""}},
       "SELECT name, nif, phone, email, address, credit_limit_cents, created_at FROM customers WHERE tenant_id = ?1 "
       "ORDER BY name_key, id"},
      {"produtos.csv",
       {{"Código", ""},
        {"Código de barras", ""},
        {"Nome", ""},
        {"Tipo", ""},
        {"Unidade", ""},
        {"Categoria", ""},
        {"Preço sem IVA (Kz)", "_cents"},
        {"IVA (%)", ""},
        {"Motivo de isenção", ""},
        {"Custo médio sem IVA (Kz)", "_cents"},
        {"Alerta de stock", "_milli"},
        {"Descrição", ""}},
       "SELECT p.code, p.barcode, p.name, " + kProductType +
           ", p.unit, COALESCE((SELECT c.name FROM categories c WHERE c.tenant_id = ?1 AND c.id = p.category_id), "
           "''), p.price_cents, p.iva, p.scheme, p.cost_cents, p.stock_alert_milli, p.description FROM products p "
           "WHERE p.tenant_id = ?1 ORDER BY p.name_key, p.id"},
      {"categorias.csv",
       {{"Nome", ""}, {"Descrição", ""}},
       "SELECT name, description FROM categories WHERE tenant_id = ?1 ORDER BY name_key, id"},
      {"stock.csv",
       {{"Armazém", ""}, {"Produto", ""}, {"Código", ""}, {"Quantidade", "_milli"}, {"Alerta de stock", "_milli"}},
       "SELECT " + warehouseName("l.warehouse_id") +
           ", p.name, p.code, l.qty_milli, p.stock_alert_milli FROM stock_levels l JOIN products p ON p.tenant_id = "
           "l.tenant_id AND p.id = l.product_id WHERE l.tenant_id = ?1 ORDER BY 1, p.name_key, p.id"},
      {"movimentos-de-stock.csv",
       {{"Data", ""},
        {"Armazém", ""},
        {"Produto", ""},
        {"Movimento", ""},
        {"Quantidade", "_milli"},
        {"Fica", "_milli"},
        {"Referência", ""},
        {"Motivo", ""},
        {"Quem", ""}},
       "SELECT m.at, " + warehouseName("m.warehouse_id") + ", m.product_name, " + kMoveKind +
           ", m.qty_milli, m.balance_milli, COALESCE(m.ref_number, ''), COALESCE(m.reason, ''), "
           "COALESCE(m.by_name, '') FROM stock_moves m WHERE m.tenant_id = ?1 ORDER BY m.seq"},
      {"compras.csv",
       {{"Número", ""},
        {"Data", ""},
        {"Estado", ""},
        {"Fornecedor", ""},
        {"NIF do fornecedor", ""},
        {"Factura do fornecedor", ""},
        {"Armazém", ""},
        {"Sem IVA (Kz)", "_cents"},
        {"IVA (Kz)", "_cents"},
        {"Total (Kz)", "_cents"},
        {"Recebida a", ""}},
       "SELECT c.number, c.date, " + kPurchaseStatus +
           ", COALESCE(json_extract(c.data, '$.supplierName'), ''), COALESCE(json_extract(c.data, '$.supplierNif'), "
           "''), COALESCE(json_extract(c.data, '$.documentNumber'), ''), " +
           warehouseName("json_extract(c.data, '$.warehouseId')") + ", " + kz("json_extract(c.data, '$.subtotal')") +
           ", " + kz("json_extract(c.data, '$.taxes')") + ", " + kz("json_extract(c.data, '$.total')") +
           ", COALESCE(json_extract(c.data, '$.receivedAt'), '') FROM purchases c WHERE c.tenant_id = ?1 ORDER BY "
           "c.date, c.number"},
      {"linhas-das-compras.csv",
       {{"Compra", ""},
        {"Descrição", ""},
        {"Quantidade", "_milli"},
        {"Custo unitário sem IVA (Kz)", "_cents"},
        {"IVA (%)", ""}},
       "SELECT c.number, json_extract(l.value, '$.description'), " + qty("json_extract(l.value, '$.quantity')") + ", " +
           kz("json_extract(l.value, '$.unitCost')") +
           ", json_extract(l.value, '$.iva') FROM purchases c, json_each(c.data, '$.items') l WHERE c.tenant_id = ?1 "
           "ORDER BY c.date, c.number, l.key"},
      {"fornecedores.csv",
       {{"Nome", ""}, {"NIF", ""}, {"Telefone", ""}, {"Email", ""}, {"Morada", ""}, {"Notas", ""}},
       "SELECT name, nif, phone, email, address, notes FROM suppliers WHERE tenant_id = ?1 ORDER BY name_key, id"},
      {"despesas.csv",
       {{"Data", ""},
        {"Fornecedor", ""},
        {"NIF do fornecedor", ""},
        {"Categoria", ""},
        {"Descrição", ""},
        {"Documento", ""},
        {"Sem IVA (Kz)", "_cents"},
        {"IVA (%)", ""},
        {"IVA (Kz)", "_cents"},
        {"Total (Kz)", "_cents"},
        {"Pagamento", ""},
        {"Compra", ""}},
       "SELECT date, supplier_name, supplier_nif, category, description, document_number, base_cents, iva, "
       "iva_cents, total_cents, payment_method, COALESCE(purchase_number, '') FROM expenses WHERE tenant_id = ?1 "
       "ORDER BY date, created_at"},
      {"caixas.csv",
       {{"Loja", ""},
        {"Caixa", ""},
        {"Aberta por", ""},
        {"Aberta a", ""},
        {"Fundo inicial (Kz)", "_cents"},
        {"Estado", ""},
        {"Fechada a", ""},
        {"Fechada por", ""},
        {"Fechada sozinha", ""},
        {"Notas", ""}},
       "SELECT " + storeName("store_id") +
           ", till, COALESCE(name, ''), opened_at, opening_float_cents, CASE status WHEN 'OPEN' THEN 'Aberta' WHEN "
           "'CLOSED' THEN 'Fechada' ELSE status END, COALESCE(closed_at, ''), COALESCE(closed_by_name, ''), " +
           yesNo("auto_closed") + ", COALESCE(notes, '') FROM cash_sessions WHERE tenant_id = ?1 ORDER BY opened_at"},
      {"equipa.csv",
       {{"Nome", ""}, {"Utilizador", ""}, {"Função", ""}, {"Telefone", ""}, {"Activo", ""}, {"Última entrada", ""}},
       "SELECT name, COALESCE(username, ''), role_label, COALESCE(phone, ''), " + yesNo("active") +
           ", COALESCE(last_login_at, '') FROM members WHERE tenant_id = ?1 ORDER BY name, id"},
      {"lojas.csv",
       {{"Nome", ""}, {"Morada", ""}, {"Telefone", ""}, {"Aberta", ""}},
       "SELECT name, address, COALESCE(phone, ''), " + yesNo("active") +
           " FROM stores WHERE tenant_id = ?1 ORDER BY main DESC, created_at, id"},
  };
  return all;
}

// Holds one row in memory at a time, so a long list costs no more than a short one. After false
// the entry may be left open, and the caller has to give up the whole ZIP.
bool writeList(ZipWriter& zip, sqlite3* raw, const std::string& tenantId, const List& list) {
  // The byte order mark tells the spreadsheet that the text is UTF-8; without it accented letters
  // may come out wrong.
  std::string line = "\xEF\xBB\xBF";
  for (size_t i = 0; i < list.columns.size(); ++i) line += (i ? ";" : "") + listCell(list.columns[i].heading);
  if (!zip.begin(std::string("listas/") + list.file) || !zip.write(line + "\r\n")) return false;
  // Prepared after the entry was begun, so a DbError from here or from step also leaves an
  // unfinished entry behind.
  Query q(raw, list.sql, tenantId);
  while (q.step()) {
    line.clear();
    // listValue comes first and listCell last: a quantity of 2500 thousandths gains its decimal
    // comma in the first, and that comma is why the second quotes the cell.
    for (size_t i = 0; i < list.columns.size(); ++i)
      line += (i ? ";" : "") + listCell(listValue(list.columns[i].form, q.value(static_cast<int>(i))));
    if (!zip.write(line + "\r\n")) return false;
  }
  return zip.end();
}

// Goes by the stored content type, compared exactly; for any other type the picture is written
// without an extension.
std::string extensionOf(const std::string& contentType) {
  if (contentType == "image/png") return ".png";
  if (contentType == "image/jpeg") return ".jpg";
  if (contentType == "image/webp") return ".webp";
  return "";
}

// The name not used yet: "Arroz.png", then "Arroz (2).png".
std::string unused(std::set<std::string>& used, const std::string& folder, const std::string& base,
                   const std::string& extension) {
  for (int n = 1;; ++n) {
    const std::string name = folder + base + (n > 1 ? " (" + std::to_string(n) + ")" : "") + extension;
    // insert both tests and reserves the name, so a name once returned is not given again. The
    // folder is part of the key: the same file name in two folders needs no number.
    if (used.insert(name).second) return name;
  }
}

}  // namespace

std::string safeFileName(const std::string& text) {
  std::string out;
  size_t i = 0;
  // Text that is not valid UTF-8 is dropped whole and ends as "ficheiro". The letter lengths below
  // rely on this check.
  const std::string t = isValidUtf8(text) ? text : std::string();
  while (i < t.size()) {
    const auto b = static_cast<unsigned char>(t[i]);
    // The first byte tells the letter's length: "ã" starts with 0xC3 and takes 2 bytes, "€" starts
    // with 0xE2 and takes 3.
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    const std::string letter = t.substr(i, n);
    // Moved on before the branches below, so that each `continue` still advances.
    i += n;
    if (n == 1 &&
        (b < 0x20 || b == 0x7F || std::string("/\\:*?\"<>|").find(static_cast<char>(b)) != std::string::npos)) {
      // Replaced rather than removed, so "a/b" becomes "a_b" and cannot open a folder inside the
      // ZIP.
      out += '_';
      continue;
    }
    if (hasInvisibleChars(letter)) continue;
    // Tested for the whole letter before it is added, so the cut never splits one: with 119 bytes
    // written, a two-byte letter ends the name there.
    if (out.size() + letter.size() > 120) break;
    out += letter;
  }
  const std::string trimmed = trimText(out);
  size_t start = trimmed.find_first_not_of(". ");
  // Leading dots go, so ".env" becomes "env" and "../x", by now ".._x", becomes "_x". Trailing
  // dots and spaces go next, because Windows drops them from names.
  std::string name = start == std::string::npos ? "" : trimmed.substr(start);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name.empty() ? "ficheiro" : name;
}

bool writeReadableCopy(ZipWriter& zip, sqlite3* raw, const std::string& tenantId, std::vector<BackupFile>& files) {
  for (const auto& list : lists())
    if (!writeList(zip, raw, tenantId, list)) return false;
  // Holds full ZIP paths and lives through both loops below.
  std::set<std::string> used;
  {
    // The order by name also decides which of two equal names stays plain and which gets "(2)".
    Query q(raw,
            "SELECT p.code, p.name, i.content_type, i.data FROM product_images i JOIN products p ON p.tenant_id = "
            "i.tenant_id AND p.id = i.product_id WHERE i.tenant_id = ?1 ORDER BY p.name_key, p.id",
            tenantId);
    while (q.step()) {
      const std::string code = q.text(0), name = q.text(1);
      // Code "00123" and name "Arroz" give "00123 - Arroz"; without a code the name stands alone.
      const std::string base = safeFileName(code.empty() ? name : code + " - " + name);
      if (!zip.add(unused(used, "imagens/", base, extensionOf(q.text(2))), q.blob(3))) return false;
    }
  }
  {
    Query q(raw, "SELECT content_type, data FROM logos WHERE tenant_id = ?1", tenantId);
    // A company without a logo is no failure: the entry is just left out.
    if (q.step() && !zip.add("imagens/logotipo" + extensionOf(q.text(0)), q.blob(1))) return false;
  }
  // The LEFT JOIN keeps files whose product is gone; they gather under "ficheiros/Sem produto/".
  Query q(raw,
          "SELECT f.key, COALESCE(p.code, ''), COALESCE(p.name, 'Sem produto'), f.name FROM product_files f LEFT JOIN "
          "products p ON p.tenant_id = f.tenant_id AND p.id = f.product_id WHERE f.tenant_id = ?1 ORDER BY p.name_key, "
          "f.key",
          tenantId);
  while (q.step()) {
    const std::string code = q.text(1), product = q.text(2);
    // Folder and file name are cleaned separately, so the only slashes in the path are the ones
    // put here.
    const std::string folder = "ficheiros/" + safeFileName(code.empty() ? product : code + " - " + product) + "/";
    // Only the key and the chosen name are noted, appended to what `files` already holds. The
    // caller writes the contents later, from the files folder, once the database copy is closed.
    files.push_back({q.text(0), unused(used, folder, safeFileName(q.text(3)), "")});
  }
  return true;
}

}  // namespace zcloud
