// The demo company's documents: a few issued through the documents module as a sale would be
// (numbered, totalled and taking stock from the main store), of every type, one of them credited,
// and the tax authority's answers settled at once.
#include <iostream>
#include <optional>
#include <nlohmann/json.hpp>

#include "demo_catalog.h"
#include "domain/tax_key.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

namespace {

struct DemoLine {
  const char* code;
  double quantity;
};

// Nothing of the demo's documents is kept (the transaction rolls back); the catalogue stays.
void tellNotSeeded(const std::string& why) {
  std::cerr << "zuvarento-cloud: documentos de demonstração não criados: " << why << "\n";
}

}  // namespace

void seedDemoDocuments(Service& svc, const std::string& tenantId, const std::string& storeId,
                       const std::string& postoId, const std::string& ownerUid) {
  // Fiscal documents need the company's tax-authority key: the demo company has its own.
  const std::string pem = newPrivateKeyPem();
  if (pem.empty()) return tellNotSeeded("sem chave");
  Transaction tx(svc.db());
  (void)svc.tenants().setFeKey(Reach::wholeCompany(tenantId), svc.keyVault().seal(pem));
  const Issuer who{tenantId, storeId, "Conta de demonstração"};
  if (auto why = seedDemoHistory(svc, tenantId, storeId, postoId, ownerUid, who)) return tellNotSeeded(*why);
  const struct {
    const char* type;
    const char* customer;
    const char* nif;
    std::vector<DemoLine> lines;
    const char* paymentMethod;
  } docs[] = {
      {"FR", "Consumidor Final", "999999999", {{"BEB-001", 6}, {"ALI-002", 2}, {"HIG-001", 1}}, "Dinheiro"},
      {"FR", "Maria da Conceição", "004512345LA042", {{"BEB-003", 2}, {"BEB-008", 1}}, "Multicaixa Express"},
      {"FT",
       "Hotel Baía Azul",
       "5000123987",
       {{"ALI-001", 4}, {"ALI-003", 6}, {"SRV-001", 1}},
       "Transferência Bancária"},
      {"PROFORMA",
       "Escola Primária Ngola Kiluanje",
       "5401987650",
       {{"HIG-003", 20}, {"HIG-002", 10}, {"SRV-002", 3}},
       nullptr},
      {"FR", "Mercado do Kinaxixi, Lda", "5417123456", {{"BEB-006", 24}, {"BEB-004", 24}}, "TPA"},
  };
  std::string credited;
  for (const auto& d : docs) {
    json body{{"invoiceType", d.type}, {"customer", {{"name", d.customer}, {"nif", d.nif}}}, {"format", "A4"}};
    for (const auto& l : d.lines) body["items"].push_back(demoProductLine(svc, tenantId, l.code, l.quantity, false));
    if (d.paymentMethod) body["paymentMethod"] = d.paymentMethod;
    if (std::string(d.type) == "PROFORMA") body["validityDays"] = 15;
    auto draft = readEmitRequest(body);
    if (!draft) return tellNotSeeded(draft.error().message);
    auto doc = svc.sales().emit(Reach::wholeCompany(who.tenantId), who, *draft);
    if (!doc) return tellNotSeeded(doc.error().message);
    credited = (*doc)["invoiceNumber"].get<std::string>();
  }
  // Six of the Mercado's beers came back broken: a credit note of that line, back into stock.
  auto nc = svc.sales().creditNote(Reach::wholeCompany(who.tenantId), who, credited,
                                   {{"mode", "lines"},
                                    {"lines", {{{"index", 0}, {"quantity", 6}}}},
                                    {"reason", "Garrafas partidas"},
                                    {"restock", true}});
  if (!nc) return tellNotSeeded(nc.error().message);
  if (auto settled = svc.sales().forceAgt(Reach::wholeCompany(tenantId), "", "VALID", true); !settled)
    return tellNotSeeded(settled.error().message);
  tx.commit();
}

}  // namespace zcloud
