/*
 * Keeps a company's product categories in the database and offers a fixed list of suggested ones.
 * Each query is bound to the tenant id, so an id of another company is simply not found. A name is
 * stored with its folded form, name_key, which serves the search, the sort order and the test for
 * suggestions already present. The public writes do their checks and their change in one
 * transaction and commit last, so a refusal returns before the commit. Reads share one SELECT and
 * one row layout.
 */
#include "domain/categories.h"

#include "core/crypto.h"
#include "core/fields.h"
#include "core/text.h"

namespace zcloud {

using nlohmann::json;

// Built once, on the first call, and kept for the life of the program, so pointers into it stay
// valid. A suggestion is recognised only by its folded name: renaming one here makes it look
// absent to companies that already added it under the old name.
const std::vector<CategorySuggestion>& categorySuggestions() {
  static const std::vector<CategorySuggestion> all{
      {"Bebidas", "Águas, sumos, refrigerantes, cervejas e vinhos."},
      {"Alimentação", "Arroz, massa, óleo, açúcar, enlatados e outros básicos."},
      {"Frescos", "Fruta, legumes, carne, peixe e lacticínios."},
      {"Padaria e pastelaria", "Pão, bolos e salgados."},
      {"Perfumaria e cosmética", "Perfumes, cremes, maquilhagem e cuidados do cabelo."},
      {"Higiene e limpeza", "Sabão, detergentes, papel higiénico e produtos de limpeza."},
      {"Bebé", "Fraldas, papas e cuidados do bebé."},
      {"Electrónica", "Telemóveis, acessórios, pilhas e pequenos aparelhos."},
      {"Vestuário e calçado", "Roupa, sapatos e acessórios de moda."},
      {"Papelaria", "Cadernos, canetas, material escolar e de escritório."},
      {"Ferragens", "Ferramentas, material eléctrico e de construção."},
      {"Serviços", "Trabalho prestado: instalação, reparação, consultoria, entregas."},
  };
  return all;
}

// The column numbers follow the order of kSelect; change both together. The record that insert
// builds by hand must keep the same members.
static json rowJson(Stmt& q) {
  return {{"id", q.text(0)},        {"name", q.text(1)},      {"description", q.text(2)},
          {"createdAt", q.text(3)}, {"updatedAt", q.text(4)}, {"productCount", q.integer(5)}};
}

// The count is a subquery rather than a join, so a category without products still gives a row,
// with 0. The text stops before any WHERE, and callers add theirs using the alias c.
static const char* kSelect =
    "SELECT c.id, c.name, c.description, c.created_at, c.updated_at, (SELECT COUNT(*) FROM products p "
    "WHERE p.tenant_id = c.tenant_id AND p.category_id = c.id) FROM categories c";

// Name 1 to 80 characters, description up to 300, both trimmed and without control characters.
static Result<std::pair<std::string, std::string>> checked(const json& body) {
  Fields f(body);
  auto rawName = ZUV_TRY(f.text("name"));
  auto rawDescription = ZUV_TRY(f.text("description"));
  // Trimming comes before the checks, so a name of spaces alone is refused as missing and outer
  // spaces do not count towards the limits.
  const std::string name = trimText(rawName), description = trimText(rawDescription);
  if (name.empty()) return ApiError::badRequest("Indique o nome da categoria.", "INVALID_NAME");
  if (utf8Length(name) > 80 || hasControlChars(name))
    return ApiError::badRequest("O nome da categoria pode ter no máximo 80 caracteres, sem caracteres de controlo.",
                                "INVALID_NAME");
  if (utf8Length(description) > 300)
    return ApiError::badRequest("A descrição pode ter no máximo 300 caracteres.", "INVALID_VALUE");
  return std::pair{name, description};
}

json Categories::list(const Reach& reach, const std::string& q, const PageRequest& page) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  // A company has a few hundred categories at most: the name is searched within its own rows.
  const std::string key = foldForSearch(trimText(q));
  // The numbered parameters let ?2 be used twice with one bound value; an empty search text turns
  // the filter off. instr takes % and _ literally, where LIKE would treat them as wildcards. The
  // count and the page share this condition, so the total fits the rows listed.
  const std::string where = " WHERE c.tenant_id = ?1 AND (?2 = '' OR instr(c.name_key, ?2) > 0)";
  Stmt count(db_, "SELECT COUNT(*) FROM categories c" + where);
  count.bindAll(tenantId, key);
  count.step();
  const int64_t total = count.integer(0);
  // The id breaks ties between equal name keys; without it, such rows could change places between
  // pages and be repeated or skipped.
  Stmt rows(db_, std::string(kSelect) + where + " ORDER BY c.name_key, c.id LIMIT ?3 OFFSET ?4");
  rows.bindAll(tenantId, key, page.pageSize, page.offset());
  json items = json::array();
  while (rows.step()) items.push_back(rowJson(rows));
  return pagedList(std::move(items), page, total);
}

Result<json> Categories::get(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  Stmt q(db_, std::string(kSelect) + " WHERE c.tenant_id = ? AND c.id = ?");
  q.bindAll(tenantId, id);
  if (!q.step()) return ApiError::notFound("Categoria não encontrada.");
  return rowJson(q);
}

bool Categories::exists(const std::string& tenantId, const std::string& id) {
  auto conn = db_.connection();
  Stmt q(db_, "SELECT 1 FROM categories WHERE tenant_id = ? AND id = ?");
  q.bindAll(tenantId, id);
  return q.step();
}

// Expects a key that is already folded. It takes no connection of its own: suggestions holds one
// around the call, and addDefaults a transaction.
bool Categories::nameExists(const std::string& tenantId, const std::string& nameKey) {
  Stmt q(db_, "SELECT 1 FROM categories WHERE tenant_id = ? AND name_key = ?");
  q.bindAll(tenantId, nameKey);
  return q.step();
}

// Runs inside the caller's transaction and leaves the commit to it. The answer is built from the
// values just written, without reading the row back; productCount is 0 because the category is
// new.
json Categories::insert(const std::string& tenantId, const std::string& id, const std::string& name,
                        const std::string& description) {
  const std::string now = clock_.nowIso();
  Stmt ins(db_,
           "INSERT INTO categories (tenant_id, id, name, name_key, description, created_at, updated_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)");
  ins.bindAll(tenantId, id, name, foldForSearch(name), description, now, now).run();
  return {{"id", id},         {"name", name},     {"description", description},
          {"createdAt", now}, {"updatedAt", now}, {"productCount", 0}};
}

Result<Created> Categories::create(const Reach& reach, const json& body) {
  const std::string& tenantId = reach.tenantId();
  auto id = ZUV_TRY(clientId(body, "ct"));
  Transaction tx(db_);
  // The id is looked up before the fields are checked, so a repeated request gets the stored
  // category even if its other fields now differ or would be refused.
  if (auto known = get(reach, id)) return Created{*known, true};
  auto fields = ZUV_TRY(checked(body));
  json item = insert(tenantId, id, fields.first, fields.second);
  tx.commit();
  return Created{item, false};
}

Result<json> Categories::update(const Reach& reach, const std::string& id, const json& body,
                                const std::optional<std::string>& baseUpdatedAt) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  auto current = ZUV_TRY(get(reach, id));
  // updated_at serves as the record's version. The comparison happens inside the transaction that
  // writes, and the conflict carries the stored record so the caller can see what changed.
  if (isStaleBase(baseUpdatedAt, current["updatedAt"])) return ApiError::conflict(current);
  auto fields = ZUV_TRY(checked(body));
  const std::string at = nextUpdatedAt(clock_, current["updatedAt"]);
  Stmt up(db_,
          "UPDATE categories SET name = ?, name_key = ?, description = ?, updated_at = ? "
          "WHERE tenant_id = ? AND id = ?");
  // name_key has to change along with name, or searches and sorting would go on using the old
  // name.
  up.bindAll(fields.first, foldForSearch(fields.first), fields.second, at, tenantId, id).run();
  // Read again before the commit, so the answer carries the new values and the product count as
  // this transaction sees them.
  auto after = get(reach, id);
  tx.commit();
  return after;
}

Result<bool> Categories::remove(const Reach& reach, const std::string& id) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  // The check shares the transaction with the delete: removing a category still in use would leave
  // products with a category_id that leads nowhere.
  Stmt used(db_, "SELECT 1 FROM products WHERE tenant_id = ? AND category_id = ? LIMIT 1");
  used.bindAll(tenantId, id);
  if (used.step()) return ApiError(ErrorCode("CATEGORY_IN_USE"));
  Stmt del(db_, "DELETE FROM categories WHERE tenant_id = ? AND id = ?");
  del.bindAll(tenantId, id).run();
  tx.commit();
  return true;
}

json Categories::suggestions(const Reach& reach) {
  const std::string& tenantId = reach.tenantId();
  auto conn = db_.connection();
  json items = json::array();
  // A category the company typed in itself also counts as existing when its folded name equals the
  // suggestion's.
  for (const auto& s : categorySuggestions())
    items.push_back(
        {{"name", s.name}, {"description", s.description}, {"exists", nameExists(tenantId, foldForSearch(s.name))}});
  return {{"items", items}};
}

Result<json> Categories::addDefaults(const Reach& reach, const std::vector<std::string>& names) {
  const std::string& tenantId = reach.tenantId();
  Transaction tx(db_);
  json created = json::array();
  for (const auto& raw : names) {
    // The names sent are matched in folded form, but the category is created with the spelling and
    // description of the suggestion, not the caller's text.
    const std::string key = foldForSearch(trimText(raw));
    const CategorySuggestion* found = nullptr;
    for (const auto& s : categorySuggestions())
      if (foldForSearch(s.name) == key) found = &s;
    // One unknown name refuses the whole request: the return comes before the commit, even if
    // earlier names in the list were already inserted. The name is cut to 80 characters for the
    // message.
    if (!found)
      return ApiError::badRequest("«" + utf8Prefix(trimText(raw), 80) + "» não é uma das categorias sugeridas.",
                                  "INVALID_VALUE");
    // Inserts made earlier in this loop are visible here, so Bebidas sent twice creates one
    // category and the second is skipped. If everything is already present, the answer is an empty
    // array.
    if (nameExists(tenantId, key)) continue;  // also a name given twice
    created.push_back(insert(tenantId, newId("ct"), found->name, found->description));
  }
  tx.commit();
  return created;
}

}  // namespace zcloud
