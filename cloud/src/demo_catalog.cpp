// The demo company's catalogue: a few categories, physical products with stock in the main
// store, a digital product, services and a few customers, so the first start shows real lists.
#include "demo_catalog.h"

#include <map>
#include "service.h"

namespace zcloud {

using nlohmann::json;

// Builds the line from the product as stored, so name and tax rate follow the catalogue. With
// BEB-001 and quantity 6 it gives iva 14 and unitPrice 175, or unitCost 110 when atCost is set.
json demoProductLine(Service& svc, const std::string& tenantId, const char* code, double quantity, bool atCost) {
  auto p = svc.products().byCode(Reach::wholeCompany(tenantId), code,
                                 {true});  // the seed sees costs: purchases are at cost
  // Becomes a JSON null, not an exception. The document and purchase seeds push the result into
  // their items without testing it, so the codes they use have to exist in the catalogue.
  if (!p) return nullptr;
  json l{{"productId", (*p)["id"]}, {"description", (*p)["name"]}, {"quantity", quantity}, {"iva", (*p)["iva"]}};
  // A line carries one of the two keys, never both: sales documents are built with unitPrice and
  // purchases with unitCost.
  l[atCost ? "unitCost" : "unitPrice"] = atCost ? (*p)["cost"] : (*p)["price"];
  return l;
}

// Creates categories first, then products, which need the category ids, then customers. It reports
// nothing to the caller: the first refusal returns before the commit, so categories and products
// already made are given up with the rest.
void seedDemoCatalog(Service& svc, const std::string& tenantId, const std::string& storeId) {
  Transaction tx(svc.db());
  auto made = svc.categories().addDefaults(Reach::wholeCompany(tenantId),
                                           {"Bebidas", "Alimentação", "Higiene e limpeza", "Serviços"});
  if (!made) return;
  // Ids by category name, since the rows below name their category in words. A row's spelling must
  // match one of the four names above exactly: operator[] would quietly add an empty id for an
  // unknown name.
  std::map<std::string, std::string> category;
  for (const auto& c : *made) category[c["name"]] = c["id"];
  // One catalogue entry. The category may be null, for a product outside the four; the numbers
  // after the price matter only for physical products.
  struct Row {
    const char* name;
    const char* type;
    const char* code;
    const char* barcode;
    const char* unit;
    double price, cost, stock, alert;
    const char* category;
  };
  // The document and history seeds find products by these codes, so a code changed here has to
  // change there too. Three rows start below their alert level: BEB-005 with 10 against 24,
  // ALI-008 with 5 against 10 and HIG-004 with 8 against 10. The history seed ends by ordering
  // those same three.
  const Row rows[] = {
      {"Água mineral Pura 1,5 L", "fisico", "BEB-001", "5601234000011", "un", 175, 110, 240, 48, "Bebidas"},
      {"Água mineral Pura 0,5 L", "fisico", "BEB-002", "5601234000028", "un", 90, 55, 360, 60, "Bebidas"},
      {"Sumo de manga Compal 1 L", "fisico", "BEB-003", "5601234000035", "un", 850, 600, 60, 12, "Bebidas"},
      {"Refrigerante Cola 33 cl", "fisico", "BEB-004", "5601234000042", "un", 350, 230, 144, 24, "Bebidas"},
      {"Cerveja Cuca 33 cl", "fisico", "BEB-005", "5601234000059", "un", 300, 200, 10, 24, "Bebidas"},
      {"Cerveja Nocal 33 cl", "fisico", "BEB-006", "5601234000066", "un", 300, 200, 96, 24, "Bebidas"},
      {"Vinho tinto Monte Velho 75 cl", "fisico", "BEB-007", "5601234000073", "un", 4500, 3100, 18, 6, "Bebidas"},
      {"Café moído Ginga 250 g", "fisico", "BEB-008", "5601234000080", "un", 1800, 1200, 30, 10, "Bebidas"},
      {"Arroz agulha 25 kg", "fisico", "ALI-001", "5601234000103", "sc", 18500, 15000, 40, 8, "Alimentação"},
      {"Arroz agulha 1 kg", "fisico", "ALI-002", "5601234000110", "un", 850, 640, 120, 30, "Alimentação"},
      {"Óleo de soja 5 L", "fisico", "ALI-003", "5601234000127", "un", 7200, 5800, 25, 6, "Alimentação"},
      {"Açúcar 1 kg", "fisico", "ALI-004", "5601234000134", "un", 750, 560, 200, 40, "Alimentação"},
      {"Fuba de milho 1 kg", "fisico", "ALI-005", "5601234000141", "un", 600, 420, 150, 30, "Alimentação"},
      {"Feijão manteiga 1 kg", "fisico", "ALI-006", "5601234000158", "un", 1200, 900, 80, 20, "Alimentação"},
      {"Massa esparguete 500 g", "fisico", "ALI-007", "5601234000165", "un", 450, 310, 100, 24, "Alimentação"},
      {"Leite em pó Nido 400 g", "fisico", "ALI-008", "5601234000172", "un", 3900, 3000, 5, 10, "Alimentação"},
      {"Sal refinado 1 kg", "fisico", "ALI-009", "5601234000189", "un", 300, 180, 90, 20, "Alimentação"},
      {"Farinha de trigo 1 kg", "fisico", "ALI-010", "5601234000196", "kg", 700, 500, 70, 15, "Alimentação"},
      {"Sabão em barra 400 g", "fisico", "HIG-001", "5601234000202", "un", 400, 260, 110, 24, "Higiene e limpeza"},
      {"Detergente líquido 1 L", "fisico", "HIG-002", "5601234000219", "un", 1500, 1050, 45, 12, "Higiene e limpeza"},
      {"Papel higiénico 4 rolos", "fisico", "HIG-003", "5601234000226", "pct", 1300, 900, 60, 12, "Higiene e limpeza"},
      {"Lixívia 2 L", "fisico", "HIG-004", "5601234000233", "un", 950, 640, 8, 10, "Higiene e limpeza"},
      {"Pasta de dentes 75 ml", "fisico", "HIG-005", "5601234000240", "un", 850, 560, 70, 15, "Higiene e limpeza"},
      {"Guia de receitas angolanas (PDF)", "digital", "DIG-001", "", "", 2500, 0, 0, 0, nullptr},
      {"Entrega ao domicílio (Luanda)", "servico", "SRV-001", "", "", 2000, 0, 0, 0, "Serviços"},
      {"Montagem de prateleiras", "servico", "SRV-002", "", "h", 5000, 0, 0, 0, "Serviços"},
      {"Consultoria de inventário", "servico", "SRV-003", "", "h", 15000, 0, 0, 0, "Serviços"},
  };
  // The history seed asks for the same store's warehouse when it buys, so opening stock and later
  // deliveries meet in one place.
  const std::string warehouse = svc.stock().warehouseOfStore(tenantId, storeId);
  for (const auto& r : rows) {
    json body{{"name", r.name}, {"type", r.type},   {"code", r.code}, {"barcode", r.barcode},
              {"unit", r.unit}, {"price", r.price}, {"iva", 14},      {"description", ""}};
    // Cost, stock and alert are sent for physical products only. The zeros in the digital and
    // service rows just fill the struct and never reach the request.
    if (std::string(r.type) == "fisico") {
      body["cost"] = r.cost;
      body["stock"] = r.stock;
      body["stockAlert"] = r.alert;
    }
    // Left out altogether for a row without a category, as with DIG-001, instead of being sent
    // empty.
    if (r.category) body["categoryId"] = category[r.category];
    if (!svc.products().create(Reach::wholeCompany(tenantId), body, {true}, warehouse, "Conta de demonstração")) return;
  }
  // The document and history seeds repeat these names and tax numbers as literals and do not look
  // the customers up, so a change to a pair here has to be made there as well.
  const json customers[] = {
      {{"name", "Consumidor Final"}, {"nif", "999999999"}},
      {{"name", "Mercado do Kinaxixi, Lda"},
       {"nif", "5417123456"},
       {"phone", "923456789"},
       {"email", "compras@kinaxixi.demo"},
       {"address", "Largo do Kinaxixi, Luanda"},
       {"creditLimit", 500000}},
      {{"name", "Hotel Baía Azul"},
       {"nif", "5000123987"},
       {"phone", "912345678"},
       {"address", "Avenida 4 de Fevereiro, Luanda"},
       {"creditLimit", 1500000}},
      {{"name", "Maria da Conceição"}, {"nif", "004512345LA042"}, {"phone", "934567812"}},
      {{"name", "Escola Primária Ngola Kiluanje"}, {"nif", "5401987650"}, {"email", "secretaria@ngola.demo"}},
  };
  for (const auto& c : customers)
    if (!svc.customers().create(Reach::wholeCompany(tenantId), c)) return;
  // The only commit, reached when every category, product and customer was accepted. The documents
  // are seeded in a transaction of their own, so a refusal there leaves this catalogue in place.
  tx.commit();
}

}  // namespace zcloud
