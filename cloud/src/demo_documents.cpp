// The demo company's documents: a few issued through the documents module as a sale would be
// (numbered, totalled and taking stock from the main store), of every type, one of them credited,
// and the tax authority's answers settled at once.
#include <iostream>
#include <optional>
#include <nlohmann/json.hpp>

#include "demo_catalog.h"
#include "domain/expenses.h"
#include "domain/tax_key.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

namespace {

struct DemoLine {
  const char* code;
  double quantity;
};

// A line of the catalogue product with that code, at its price and rate.
json lineOf(Service& svc, const std::string& tenantId, const DemoLine& l) {
  auto p = svc.products().byCode(tenantId, l.code, {});
  if (!p) return nullptr;
  return {{"productId", (*p)["id"]},
          {"description", (*p)["name"]},
          {"quantity", l.quantity},
          {"unitPrice", (*p)["price"]},
          {"iva", (*p)["iva"]}};
}

// Nothing of the demo's documents is kept (the transaction rolls back); the catalogue stays.
void tellNotSeeded(const std::string& why) {
  std::cerr << "zuvarento-cloud: documentos de demonstração não criados: " << why << "\n";
}

// Five months of sales and expenses before today, so the dashboard, the accounts and the reports
// have a past: the clock is set back for each day and restored at the end.
std::optional<std::string> seedHistory(Service& svc, const std::string& tenantId, const Issuer& who) {
  const char* customers[][2] = {{"Consumidor Final", "999999999"},
                                {"Hotel Baía Azul", "5000123987"},
                                {"Mercado do Kinaxixi, Lda", "5417123456"},
                                {"Maria da Conceição", "004512345LA042"}};
  const char* codes[] = {"BEB-001", "ALI-002", "BEB-003", "HIG-001", "ALI-001", "HIG-002"};
  const char* methods[] = {"Dinheiro", "TPA", "Multicaixa Express", "Transferência Bancária"};
  const int64_t day = 86400;
  int64_t moved = 0;
  std::optional<std::string> failure;
  for (int back = 150; back >= 5 && !failure; back -= 6) {
    // Mid-morning to late afternoon in Luanda on that day.
    svc.clock().advanceSeconds(-back * day - moved);
    moved = -back * day;
    const int n = back % 4;
    const auto& c = customers[n];
    json body{{"invoiceType", n == 1 ? "FT" : "FR"},
              {"customer", {{"name", c[0]}, {"nif", c[1]}}},
              {"format", "A4"},
              {"paymentMethod", methods[back % 4]}};
    for (int i = 0; i < 2 + back % 3; ++i)
      body["items"].push_back(lineOf(svc, tenantId, {codes[(back + i) % 6], 1.0 + (back + i) % 4}));
    auto draft = readEmitRequest(body);
    if (!draft)
      failure = draft.error().message;
    else if (auto doc = svc.sales().emit(who, *draft, true); !doc)
      failure = doc.error().message;
    const struct {
      const char* supplier;
      const char* category;
      double total;
      int iva;
    } expenses[] = {{"ENDE", "agua_luz", 18500, 14},
                    {"Unitel", "comunicacoes", 9900, 14},
                    {"Imobiliária Talatona", "renda", 150000, 0},
                    {"Grossista Kwanza", "mercadorias", 64200, 7},
                    {"Sonangol", "transportes", 12000, 14}};
    if (back % 12 == 6 || back % 30 == 0) {
      const auto& e = expenses[(back / 6) % 5];
      ExpenseFields f;
      f.date = luandaDate(svc.clock().nowMs());
      f.supplierName = e.supplier;
      f.category = e.category;
      f.totalCents = static_cast<int64_t>(e.total * 100);
      f.iva = e.iva;
      f.paymentMethod = "Transferência Bancária";
      f.createdBy = who.name;
      if (auto x = createExpense(svc.db(), svc.clock(), tenantId, f); !x) failure = x.error().message;
    }
  }
  svc.clock().advanceSeconds(-moved);
  return failure;
}

}  // namespace

void seedDemoDocuments(Service& svc, const std::string& tenantId, const std::string& storeId) {
  // Fiscal documents need the company's tax-authority key: the demo company has its own.
  const std::string pem = newPrivateKeyPem();
  if (pem.empty()) return tellNotSeeded("sem chave");
  Transaction tx(svc.db());
  svc.tenants().setFeKey(tenantId, svc.keyVault().seal(pem));
  const Issuer who{tenantId, storeId, "Conta de demonstração"};
  if (auto why = seedHistory(svc, tenantId, who)) return tellNotSeeded(*why);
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
    for (const auto& l : d.lines) body["items"].push_back(lineOf(svc, tenantId, l));
    if (d.paymentMethod) body["paymentMethod"] = d.paymentMethod;
    if (std::string(d.type) == "PROFORMA") body["validityDays"] = 15;
    auto draft = readEmitRequest(body);
    if (!draft) return tellNotSeeded(draft.error().message);
    auto doc = svc.sales().emit(who, *draft, true);
    if (!doc) return tellNotSeeded(doc.error().message);
    credited = (*doc)["invoiceNumber"].get<std::string>();
  }
  // Six of the Mercado's beers came back broken: a credit note of that line, back into stock.
  auto nc = svc.sales().creditNote(who, credited,
                                   {{"mode", "lines"},
                                    {"lines", {{{"index", 0}, {"quantity", 6}}}},
                                    {"reason", "Garrafas partidas"},
                                    {"restock", true}});
  if (!nc) return tellNotSeeded(nc.error().message);
  if (auto settled = svc.sales().forceAgt(tenantId, "", "VALID", true); !settled)
    return tellNotSeeded(settled.error().message);
  tx.commit();
}

}  // namespace zcloud
