/*
 * Issues sales documents, turns invoices and proformas into receipts, makes credit notes and
 * settles the tax authority's answers. A sale goes in two steps: draftSale judges it and builds an
 * unnumbered record, then issueSale numbers and stores it, takes the stock and tells the till.
 * Conversions and credit notes pass through the same issue(), then write the link back onto the
 * source document. Fiscal documents outside internal mode start as PENDING with a due time, and
 * settleDue later writes their outcome. Stock, till and refund are optional hooks, skipped when
 * unset. Several refusals come after the insert, so the issuing calls need a surrounding
 * transaction that is dropped on an error.
 */
#include "domain/sales_documents.h"

#include <algorithm>
#include <set>

#include "core/crypto.h"
#include "core/fields.h"

namespace zcloud {

using nlohmann::json;

namespace {

// How far back, and over how many of the latest documents, a refresh tells answers that came in
// between two calls.
constexpr int64_t kRecentAnswerMs = 10 * 60 * 1000;
constexpr size_t kRecentAnswerScan = 200;

ApiError notFoundDoc() { return ApiError::notFound("Documento não encontrado."); }

std::string text(const json& r, const char* key) { return textField(r, key); }
double amountOf(const json& r, const char* key) { return amountField(r, key); }

// The total with VAT before the document discount, in cents, as the counter measures a discount.
double grossBeforeDiscount(const std::vector<DocLine>& lines) {
  // A discount of 0 is passed so that the limit on discounts is measured against the full price,
  // not one already reduced.
  const DocTotals t = documentTotals(lines, 0);
  return round2(t.subtotal + t.taxes);
}

// These types go to the tax authority. A PROFORMA is not among them, so it gets a null agtStatus,
// no due time, and no platform part in lookup.
bool fiscalType(const std::string& t) { return t == "FR" || t == "FT" || t == "NC"; }

// The customer block and the free texts of a document, copied onto the one made from it.
json carried(const json& from) {
  // Keys the source lacks stay absent rather than becoming null. Payment method, figures and type
  // are left out because each caller sets its own.
  json r = json::object();
  for (const char* k : {"customerName", "customerNif", "customerAddress", "customerPhone", "scheme", "notes"})
    if (from.contains(k)) r[k] = from[k];
  return r;
}

}  // namespace

// Writes lines and figures together so they agree with each other. Callers that know the exact
// amount owed overwrite "total" afterwards, since a total worked out from lines and discount can
// differ from it by a rounding.
void putFigures(json& r, const std::vector<DocLine>& lines, double discount) {
  const DocTotals t = documentTotals(lines, discount);
  r["items"] = linesJson(lines);
  r["subtotal"] = round2(t.subtotal);
  r["taxes"] = round2(t.taxes);
  r["total"] = round2(t.total);
  r["discount"] = round2(discount);
}

// A missing feMode counts as "agt", so internal mode has to be chosen explicitly. "fe" must be an
// object in the tenant's JSON, because value() throws on null.
Result<SalesDocuments::Company> SalesDocuments::company(const std::string& tenantId) {
  auto t = tenants_.tenantJson(tenantId);
  if (!t) return ApiError::forbidden("Crie primeiro a empresa.", "NO_TENANT");
  Company c;
  c.nif = t->value("nif", "");
  c.keyConfigured = (*t)["fe"].value("configured", false);
  c.internalMode = t->value("feMode", "agt") == "interno";
  return c;
}

// Returns nothing when the sale may go on, and an issuer without a store passes too. `outcome`
// finishes the Portuguese sentence, so it is a clause without a full stop.
std::optional<ApiError> SalesDocuments::closedStore(const Issuer& who, const char* outcome) {
  if (who.storeId.empty() || tenants_.storeOpen(who.tenantId, who.storeId)) return std::nullopt;
  return ApiError(ErrorCode("STORE_CLOSED"), std::string("Esta loja está fechada: ") + outcome + ".");
}

Result<json> SalesDocuments::found(const Reach& reach, const std::string& number) {
  auto r = docs_.byNumber(reach, number);
  if (!r) return notFoundDoc();
  return *r;
}

Result<std::vector<std::string>> SalesDocuments::sell(const Issuer& who, const std::vector<DocLine>& lines,
                                                      const std::string& ref) {
  // Without a stock hook nothing is counted, and the empty list reads as "no shortages" to the
  // callers.
  if (!stock_.sell) return std::vector<std::string>{};
  return stock_.sell(who, lines, ref);
}

// Gives the record its number and starting state and inserts it. `fiscalAmount` is what the
// document adds to the sales figures: the total for a sale, 0 for a proforma or for the receipt of
// an invoice, negative for a credit note. Of the Company only internalMode is read. Taking the
// sequence number and inserting belong in one write, or two documents could be given the same
// number.
json SalesDocuments::issue(const Issuer& who, const Company& c, json r, double fiscalAmount) {
  const int64_t now = clock_.nowMs();
  // The series follows the year in Luanda, one hour ahead of UTC: at 23:30 UTC on 31 December 2026
  // it is already 00:30 on 1 January, so the document opens the 2027 series. issuedAt keeps the
  // unshifted time.
  const int year = std::stoi(isoFromMs(now + kLuandaOffsetMs).substr(0, 4));
  const std::string type = text(r, "invoiceType");
  const int64_t seq = docs_.nextInSeries(who.tenantId, type, year);
  const std::string number = documentNumber(type, year, seq);
  r["invoiceId"] = newId("dc");
  r["invoiceNumber"] = number;
  r["status"] = "ISSUED";
  r["issuedAt"] = isoFromMs(now);
  r["createdAt"] = isoFromMs(now);
  r["issuedByName"] = who.name;
  r["storeId"] = who.storeId;
  // A number such as "FR 2026/7" holds a space and a slash, which would break the path unless
  // encoded.
  r["invoiceUrl"] = "/api/invoices/" + uriComponent(number) + "/pdf/file";
  if (!r.contains("validUntil")) r["validUntil"] = nullptr;
  r["agtDocumentNo"] = nullptr;
  r["agtErrors"] = json::array();
  r["agtCheckedAt"] = nullptr;
  r["qrData"] = nullptr;
  // Stays empty for proformas and internal documents, which wait for no answer; only the PENDING
  // branch sets it.
  std::optional<int64_t> due;
  if (!fiscalType(type)) {
    r["agtStatus"] = nullptr;
  } else if (c.internalMode) {
    r["agtStatus"] = "INTERNO";
    r["internal"] = true;
  } else {
    r["agtStatus"] = "PENDING";
    due = now + agt_.delayMs;
  }
  docs_.insert(who.tenantId, who.storeId, year, seq, r, fiscalAmount, due);
  // Added after the insert, so it is in the returned record but not in the one handed to the
  // store.
  r["printCount"] = 0;
  return r;
}

// Takes the tenant from the reach, never from `who`, so a caller cannot issue for another company
// by filling in the Issuer. Only the store and the name come from `who`, and the store must be one
// the reach holds.
Result<Issuer> SalesDocuments::issuerIn(const Reach& reach, const Issuer& who, const std::vector<std::string>& perms) {
  if (auto refused = reach.refusalWithout(perms)) return *refused;
  if (!reach.reachesStore(who.storeId)) return ApiError::forbidden("Não tem acesso a esta loja.", "STORE_FORBIDDEN");
  return Issuer{reach.tenantId(), who.storeId, who.name};
}

// Permission is checked before the document is looked up, so someone without it learns nothing
// about whether the number exists. The store returned may be empty; convert and creditNote then
// fall back on the store in use.
Result<std::string> SalesDocuments::reachedStore(const Reach& reach, const std::string& number,
                                                 const std::vector<std::string>& perms) {
  if (auto refused = reach.refusalWithout(perms)) return *refused;
  auto store = docs_.storeOf(reach, number);
  if (!store) return notFoundDoc();
  return *store;
}

Result<SalesDocuments::DraftedSale> SalesDocuments::draftSale(const Reach& reach, const Issuer& in,
                                                              const EmitDraft& d) {
  // Judging comes first, so a refused sale builds no record. The mode found here travels with the
  // draft and decides the starting agtStatus in issueSale.
  const bool internalMode = ZUV_TRY(judgeSale(reach, in, d));

  json r = json::object();
  r["invoiceType"] = d.type;
  r["customerName"] = d.customer.name;
  r["customerNif"] = d.customer.nif;
  if (!d.customer.address.empty()) r["customerAddress"] = d.customer.address;
  if (!d.customer.phone.empty()) r["customerPhone"] = formatPhone(d.customer.phone);
  putFigures(r, d.lines, d.discount);
  // The exemption scheme is kept only if some line has 0 VAT; on a fully taxed sale a scheme that
  // was sent is dropped and stored as null.
  bool exempt = std::any_of(d.lines.begin(), d.lines.end(), [](const DocLine& l) { return l.iva == 0; });
  r["scheme"] = exempt && d.scheme ? json(*d.scheme) : json(nullptr);
  r["notes"] = d.notes ? json(*d.notes) : json(nullptr);
  r["paymentMethod"] = d.paymentMethod ? json(*d.paymentMethod) : json(nullptr);
  if (d.format) r["format"] = *d.format;
  if (d.pos.is_object()) {
    r["payments"] = d.pos.value("payments", json::array());
    for (const char* k : {"cashSessionId", "postoId", "soldOfflineAt"})
      if (d.pos.contains(k)) r[k] = d.pos[k];
    believeTimeOfSale(r, clock_.nowMs());
    // Payments of 3000 and 2000 on a total of 4500 give tendered 5000 and change 500. Paying less
    // than the total gives change 0, not a negative, and with no payments neither field is
    // written.
    double paid = 0;
    for (const auto& p : r["payments"]) paid += p.value("amount", 0.0);
    if (!r["payments"].empty()) {
      r["tendered"] = round2(paid);
      r["change"] = std::max(0.0, round2(paid - amountOf(r, "total")));
    }
  }
  return DraftedSale{d, std::move(r), internalMode};
}

// Holds the rules of who may sell what, apart from building the record, so that judgeAgain can
// repeat them on a kept draft. A proforma needs no fiscal key, an FT needs the credit permission
// as well as "sell", and the discount is measured against the price with VAT. The value returned
// is the company's internal mode, not a verdict: false is also a success.
Result<bool> SalesDocuments::judgeSale(const Reach& reach, const Issuer& in, const EmitDraft& d) {
  auto issuer = ZUV_TRY(issuerIn(reach, in, {"sell"}));
  const Issuer& who = issuer;
  const Access& access = reach.access();
  if (auto closed = closedStore(who, "a venda não foi registada")) return *closed;
  auto c = ZUV_TRY(company(who.tenantId));
  if (d.type != "PROFORMA" && !c.keyConfigured && !c.internalMode) return ApiError(ErrorCode("FISCAL_NOT_ENABLED"));
  if (d.type == "FT" && !access.hasAny({"credit"}))
    return ApiError::forbidden("Não tem permissão para emitir facturas a crédito.");
  if (auto refused = discountRefusal(access, d.discount, grossBeforeDiscount(d.lines)))
    return ApiError::forbidden(*refused);
  return c.internalMode;
}

// Judges a kept draft against the present permissions, store and company, and refreshes its mode
// if that has changed since. The record and its figures are left as drafted.
std::optional<ApiError> SalesDocuments::judgeAgain(const Reach& reach, const Issuer& who, DraftedSale& sale) {
  auto internalMode = judgeSale(reach, who, sale.draft);
  if (!internalMode) return internalMode.error();
  sale.internalMode = internalMode.value();
  return std::nullopt;
}

// Stores a drafted sale. It inserts the document before stock and till can refuse, and opens no
// transaction itself, so the caller must drop the write when an error comes back.
Result<json> SalesDocuments::issueSale(const Reach& reach, const Issuer& in, const DraftedSale& sale) {
  auto issuer = ZUV_TRY(issuerIn(reach, in, {"sell"}));
  const Issuer& who = issuer;
  // Again inside the write: the store may have closed since the draft.
  if (auto closed = closedStore(who, "a venda não foi registada")) return *closed;
  const EmitDraft& d = sale.draft;
  json r = sale.record;
  if (d.type == "PROFORMA") {
    const int64_t until = clock_.nowMs() + kLuandaOffsetMs + *d.validityDays * 86400 * 1000;
    r["validUntil"] = isoFromMs(until).substr(0, 10);
  }
  // Only the mode is filled in, as it is all that issue() reads; the key was already judged with
  // the draft.
  Company c;
  c.internalMode = sale.internalMode;
  const double total = amountOf(r, "total");
  json stored = issue(who, c, std::move(r), d.type == "PROFORMA" ? 0.0 : total);
  if (d.type != "PROFORMA") {
    // Stock moves after issuing because its reference is the document number, which issue()
    // assigns. A proforma moves none, and a single shortage refuses the whole sale.
    auto shortages = ZUV_TRY(sell(who, d.lines, text(stored, "invoiceNumber")));
    if (!shortages.empty()) return ApiError(ErrorCode("STOCK_SHORT"), incomplete(shortages).message);
  }
  // The till comes last because it needs the stored record with its number. Sales without a
  // counter part never reach it.
  if (d.pos.is_object() && till_)
    if (auto refused = till_(who, d.pos, stored)) return *refused;
  return stored;
}

Result<json> SalesDocuments::emit(const Reach& reach, const Issuer& who, const EmitDraft& d) {
  auto drafted = ZUV_TRY(draftSale(reach, who, d));
  return issueSale(reach, who, drafted);
}

// The receipt belongs to the store of the source document, not to the one the person is working
// in; that one serves only when the document has no store.
Result<json> SalesDocuments::convert(const Reach& reach, const Issuer& inUse, const std::string& number,
                                     const json& body) {
  auto store = ZUV_TRY(reachedStore(reach, number, {"sell"}));
  return convertBy(reach, {reach.tenantId(), store.empty() ? inUse.storeId : store, inUse.name}, number, body);
}

// Turns an FT or a proforma into an FR. Asking twice is harmless: a converted document returns its
// receipt before any of the later checks, even if the store has closed since.
Result<json> SalesDocuments::convertBy(const Reach& reach, const Issuer& who, const std::string& number,
                                       const json& body) {
  auto doc = ZUV_TRY(found(reach, number));
  json& d = doc;
  const std::string type = text(d, "invoiceType");
  if (type != "FT" && type != "PROFORMA")
    return ApiError(ErrorCode("NOT_CONVERTIBLE"), "Só uma Factura ou uma Pró-forma se convertem em Factura-Recibo.");
  if (d.value("mock", false)) return ApiError(ErrorCode("NOT_CONVERTIBLE"), "Documento de teste: não se converte.");
  // Converted before (a repeated request, or the recovery of the receipt): that receipt.
  if (text(d, "status") == "CONVERTED") {
    if (auto to = text(d, "convertedTo"); !to.empty())
      if (auto fr = docs_.byNumber(reach, to)) return *fr;
    // The source is marked converted but its link leads nowhere, so the receipt is sought by its
    // convertedFrom and the link is written back, which lets the next request find it directly.
    if (auto fr = docs_.convertedFrom(reach, number)) {
      d["convertedTo"] = fr->value("invoiceNumber", "");
      docs_.save(who.tenantId, d);
      return *fr;
    }
  }
  if (auto closed = closedStore(who, "a Factura-Recibo não foi emitida")) return *closed;
  if (auto refused = conversionBlockReason(d)) return ApiError(ErrorCode("NOT_CONVERTIBLE"), *refused);
  auto c = ZUV_TRY(company(who.tenantId));
  if (!c.keyConfigured && !c.internalMode) return ApiError(ErrorCode("FISCAL_NOT_ENABLED"));
  // A proforma becomes a sale only now, so its discount is measured against the rights of the
  // person converting it. An invoice's discount is not judged again.
  if (type == "PROFORMA")
    if (auto refused = discountRefusal(reach.access(), amountOf(d, "discount"), grossBeforeDiscount(linesOf(d))))
      return ApiError::forbidden(*refused);

  auto sent = ZUV_TRY(Fields(body.is_object() ? body : json::object()).text("paymentMethod"));
  std::string method = sent;
  // An invoice may fall back on the method it already carries. A proforma may not: the request has
  // to say how it was paid.
  if (method.empty() && type == "FT") method = text(d, "paymentMethod");
  if (method.empty()) return ApiError(ErrorCode("INVALID_DOCUMENT"), "Indique como o cliente pagou.");
  if (!isPaymentMethod(method))
    return ApiError(ErrorCode("INVALID_DOCUMENT"), "Método de pagamento desconhecido: " + method + ".");

  // What a credit note took off an invoice is not paid: the receipt holds what is left of it.
  const std::vector<DocLine> lines = uncreditedLines(d);
  json r = carried(d);
  r["invoiceType"] = "FR";
  // The discount is worked backwards from what is left to pay. If the remaining lines come to 6000
  // with VAT and 5400 is left, the discount is 600; it is held at 0 should the lines come to less
  // than what is left. The total is then set to the amount left, so rounding cannot move it.
  if (creditedAny(d)) {
    const double left = remainingTotal(d);
    putFigures(r, lines, std::max(0.0, round2(grossBeforeDiscount(lines) - left)));
    r["total"] = left;
  } else {
    putFigures(r, lines, amountOf(d, "discount"));
  }
  r["paymentMethod"] = method;
  r["convertedFrom"] = number;
  // The receipt of an invoice is not a second sale: the invoice already counts.
  const double fiscal = type == "PROFORMA" ? amountOf(r, "total") : 0.0;
  json fr = issue(who, c, std::move(r), fiscal);
  // Only a proforma takes stock here, because selling the invoice already took it.
  if (type == "PROFORMA") {
    auto shortages = ZUV_TRY(sell(who, lines, text(fr, "invoiceNumber")));
    if (!shortages.empty()) return ApiError(ErrorCode("STOCK_SHORT"), incomplete(shortages).message);
  }
  // The source is marked only once the receipt exists and the stock was accepted, so a refusal
  // leaves the in-memory change unmade.
  d["status"] = "CONVERTED";
  d["convertedTo"] = fr["invoiceNumber"];
  docs_.save(who.tenantId, d);
  return fr;
}

Result<json> SalesDocuments::creditNote(const Reach& reach, const Issuer& inUse, const std::string& number,
                                        const json& body) {
  auto store = ZUV_TRY(reachedStore(reach, number, {"refund"}));
  return creditNoteBy(reach, {reach.tenantId(), store.empty() ? inUse.storeId : store, inUse.name}, number, body);
}

// Issues an NC for all or part of a document, refunds through the till when it was an FR, then
// records on the source what has been credited so far. That running record is what later credit
// notes and conversions work from.
Result<json> SalesDocuments::creditNoteBy(const Reach& reach, const Issuer& who, const std::string& number,
                                          const json& body) {
  auto doc = ZUV_TRY(found(reach, number));
  json& d = doc;
  if (auto closed = closedStore(who, "a nota de crédito não foi emitida")) return *closed;
  auto c = ZUV_TRY(company(who.tenantId));
  if (auto reason = creditNoteBlockReason(d, c.keyConfigured))
    return ApiError(ErrorCode("CREDIT_NOTE_REFUSED"), *reason);
  auto plan = ZUV_TRY(planCreditNote(d, body));
  // The refunding computer's station, whose till pays the refund when the sale's own is closed.
  const std::string postoId = body.is_object() ? textField(body, "postoId") : "";
  if (!postoId.empty()) {
    // The station id comes from the request, so it must be active, of this company, and in a store
    // the reach holds before any refund is charged to it.
    Stmt q(db_, "SELECT store_id FROM postos WHERE tenant_id = ? AND id = ? AND active = 1");
    q.bindAll(who.tenantId, postoId);
    if (!q.step() || !reach.reachesStore(q.text(0)))
      return ApiError(ErrorCode("INVALID_FIELD"), "O posto deste aparelho não é um posto activo desta empresa.");
  }

  json r = carried(d);
  r["invoiceType"] = "NC";
  // The note's discount is whatever separates the full price of its lines from the amount
  // credited: 2 units at 1140 make 2280, and crediting 2000 leaves a discount of 280. The total is
  // then set to the planned amount itself.
  double gross = 0;
  for (const auto& l : plan.items) gross += l.quantity * grossUnitPrice(l);
  putFigures(r, plan.items, std::max(0.0, round2(gross - plan.amount)));
  r["total"] = plan.amount;
  r["scheme"] = plan.scheme ? json(*plan.scheme) : json(nullptr);
  r["paymentMethod"] = d.contains("paymentMethod") ? d["paymentMethod"] : json(nullptr);
  r["creditedFrom"] = number;
  r["reason"] = plan.reason;
  r["creditMode"] = plan.mode;
  if (plan.mode != "manual") r["restock"] = plan.restock;
  // The negative amount takes the credit off the sales figures.
  json nc = issue(who, c, std::move(r), -plan.amount);
  // An FR was paid when issued, so money may go back; an FT gets no till refund here. The hook
  // needs the numbered note, hence the second save to add the session and the cash paid out.
  if (text(d, "invoiceType") == "FR" && refund_) {
    // The page tells the cashier what leaves the drawer: none of a card's refund.
    const TillRefunded till = refund_(who, postoId, d, nc);
    if (till.sessionId) nc["cashSessionId"] = *till.sessionId;
    nc["cashRefund"] = static_cast<double>(till.cashCents) / 100.0;
    docs_.save(who.tenantId, nc);
  }

  // creditedQty runs parallel to the document's lines, and is rebuilt at full length because the
  // stored list may be missing or shorter. With three lines, [1] before and [0, 2] taken now
  // become [1, 2, 0].
  const size_t n = linesOf(d).size();
  json cq = d.value("creditedQty", json::array());
  json next = json::array();
  for (size_t i = 0; i < n; ++i) {
    const double before = i < cq.size() && cq[i].is_number() ? cq[i].get<double>() : 0.0;
    next.push_back(round3(before + (i < plan.taken.size() ? plan.taken[i] : 0.0)));
  }
  d["creditedQty"] = next;
  d["creditedTotal"] = round2(amountOf(d, "creditedTotal") + plan.amount);
  json credits = d.value("credits", json::array());
  credits.push_back(nc["invoiceNumber"]);
  d["credits"] = credits;
  // Must follow the update of creditedTotal, which the remainder depends on. A remainder within
  // the money tolerance counts as nothing, so a cent lost to rounding does not keep a fully
  // credited document open.
  d["creditStatus"] = remainingTotal(d) <= kMoneyTolerance ? "ANULADA" : "RECTIFICADA";
  docs_.save(who.tenantId, d);

  // Only the quantities credited by this note go back, on copies of the original lines; lines with
  // nothing taken are left out. A refusal here comes after both documents were saved, so the
  // caller must drop the write.
  if (plan.restock && stock_.giveBack) {
    std::vector<DocLine> back;
    const std::vector<DocLine> lines = linesOf(d);
    for (size_t i = 0; i < lines.size() && i < plan.taken.size(); ++i)
      if (plan.taken[i] > 0) {
        DocLine l = lines[i];
        l.quantity = plan.taken[i];
        back.push_back(l);
      }
    if (auto refused = stock_.giveBack(who, back, text(nc, "invoiceNumber"))) return *refused;
  }
  return nc;
}

static const std::vector<std::string> kDocumentReaders{"sell", "reports"};

// True when the print was recorded on at least one row, false when none changed.
Result<bool> SalesDocuments::printed(const Reach& reach, const std::string& number) {
  if (auto store = reachedStore(reach, number, kDocumentReaders); !store) return store.error();
  return docs_.markPrinted(reach, number) > 0;
}

// Answers with two views: "local" is the whole kept record, "invoice" the part shaped for the
// fiscal platform. The latter is null for proformas and internal documents, which the platform
// does not hold.
Result<json> SalesDocuments::lookup(const Reach& reach, const std::string& number) {
  if (auto store = reachedStore(reach, number, kDocumentReaders); !store) return store.error();
  auto doc = ZUV_TRY(found(reach, number));
  const json& d = doc;
  json platform = nullptr;
  if (fiscalType(text(d, "invoiceType")) && !d.value("internal", false)) {
    json items = json::array();
    for (const auto& l : linesOf(d))
      items.push_back(
          {{"description", l.description}, {"quantity", l.quantity}, {"unitPrice", l.unitPrice}, {"iva", l.iva}});
    platform = {{"invoiceType", d["invoiceType"]},
                {"items", items},
                {"invoiceUrl", d.value("invoiceUrl", json(nullptr))},
                {"customer", {{"name", d.value("customerName", "")}, {"nif", d.value("customerNif", "")}}},
                {"paymentMethod", d.value("paymentMethod", json(nullptr))},
                {"total", d.value("total", 0.0)},
                {"createdAt", d.value("createdAt", json(nullptr))},
                {"agtStatus", d.value("agtStatus", json(nullptr))},
                {"agtDocumentNo", d.value("agtDocumentNo", json(nullptr))}};
  }
  return json{{"invoice", platform}, {"local", d}};
}

// Writes an answer onto the record and saves it. Every outcome other than REJECTED and
// SUBMIT_FAILED, an empty one included, is settled as VALID. The final schedule call with no time
// ends the wait for an answer.
void SalesDocuments::settle(const std::string& tenantId, json& r, const std::string& outcome) {
  std::string nif;
  if (auto t = tenants_.tenantJson(tenantId)) nif = t->value("nif", "");
  const std::string num = text(r, "invoiceNumber");
  r["agtCheckedAt"] = clock_.nowIso();
  if (outcome == "REJECTED") {
    r["agtStatus"] = "REJECTED";
    r["agtErrors"] = json::array(
        {{{"codigo", "E-AGT-301"}, {"descricao", "Documento rejeitado na validação da AGT."}}});
  } else if (outcome == "SUBMIT_FAILED") {
    r["agtStatus"] = "SUBMIT_FAILED";
    r["agtErrors"] = json::array({"Não foi possível contactar a plataforma de facturação electrónica."});
  } else {
    // "FR 2026/7" of the company 5417000000 is "FR5417000000/2026/7" at the tax authority.
    const std::string agtNo = docShortCode(text(r, "invoiceType")) + nif + "/" + num.substr(num.find(' ') + 1);
    r["agtStatus"] = "VALID";
    r["agtDocumentNo"] = agtNo;
    r["agtErrors"] = json::array();
    r["qrData"] = agt_.portalOrigin + "/facturacao-eletronica/consultar-fe?emissor=" + uriComponent(nif) +
                  "&document=" + uriComponent(agtNo);
  }
  docs_.save(tenantId, r);
  docs_.schedule(tenantId, num, std::nullopt);
}

// Settles up to `limit` due documents in one transaction of its own. They are not narrowed to a
// company or reach, which is why each due entry carries its tenant.
size_t SalesDocuments::settleDue(size_t limit) {
  Transaction tx(db_);
  auto due = docs_.due(clock_.nowMs(), limit);
  for (auto& d : due) settle(d.tenantId, d.record, d.outcome);
  tx.commit();
  return due.size();
}

Result<json> SalesDocuments::checkStatus(const Reach& reach, const std::string& number) {
  if (auto store = reachedStore(reach, number, kDocumentReaders); !store) return store.error();
  const std::string& tenantId = reach.tenantId();
  auto doc = ZUV_TRY(found(reach, number));
  json& d = doc;
  if (!fiscalType(text(d, "invoiceType")) || d.value("internal", false))
    return json{{"resubmitted", false}, {"agtStatus", d.value("agtStatus", json(nullptr))}};
  settleDue();
  // Read again because settleDue may just have answered this document; saving the earlier copy
  // below would overwrite that answer.
  d = docs_.byNumber(reach, number).value_or(d);
  bool resubmitted = false;
  // Asking about a failed submission is what sends it again: it returns to PENDING and gets a new
  // due time after the usual delay. Other states only have their check time renewed.
  if (text(d, "agtStatus") == "SUBMIT_FAILED") {
    d["agtStatus"] = "PENDING";
    d["agtErrors"] = json::array();
    resubmitted = true;
  }
  d["agtCheckedAt"] = clock_.nowIso();
  docs_.save(tenantId, d);
  if (resubmitted) docs_.schedule(tenantId, number, clock_.nowMs() + agt_.delayMs);
  return json{{"resubmitted", resubmitted}, {"agtStatus", d["agtStatus"]}};
}

json SalesDocuments::refreshPending(const Reach& reach) {
  // Taken before settling, so each document's old status can be compared with its new one.
  // "checked" and "updated" count these alone; the recently answered ones added further down
  // appear in "documents" only.
  const auto before = docs_.pending(reach);
  settleDue();
  json documents = json::array();
  std::set<std::string> reported;
  const auto report = [&](const json& d) {
    reported.insert(text(d, "invoiceNumber"));
    documents.push_back({{"invoiceNumber", d["invoiceNumber"]},
                         {"agtStatus", d.value("agtStatus", json(nullptr))},
                         {"agtDocumentNo", d.value("agtDocumentNo", json(nullptr))}});
  };
  int64_t updated = 0;
  for (const auto& b : before) {
    json now = docs_.byNumber(reach, text(b, "invoiceNumber")).value_or(b);
    if (text(now, "agtStatus") != text(b, "agtStatus")) ++updated;
    report(now);
  }
  // The background step answers documents between two calls: those answered lately are told too,
  // or a list read while they waited would show them waiting until it is read again.
  const std::string since = isoFromMs(clock_.nowMs() - kRecentAnswerMs);
  // ISO times are compared as text. At 12:00 an answer from 11:52 is told and one from 11:45 is
  // not. PENDING is skipped because checkStatus stamps agtCheckedAt on documents still waiting, so
  // the stamp alone does not prove an answer.
  for (const auto& d : docs_.recent(reach, kRecentAnswerScan)) {
    const std::string checkedAt = text(d, "agtCheckedAt");
    if (checkedAt.empty() || checkedAt < since || text(d, "agtStatus") == "PENDING") continue;
    if (!reported.count(text(d, "invoiceNumber"))) report(d);
  }
  return {{"documents", documents}, {"checked", static_cast<int64_t>(before.size())}, {"updated", updated}};
}

// Sets the outcome that waiting documents will receive; an empty number means every pending one in
// the reach. A document no longer PENDING is passed over without an error, so the returned list
// may be empty.
Result<json> SalesDocuments::forceAgt(const Reach& reach, const std::string& number, const std::string& outcome,
                                      bool now) {
  const std::string& tenantId = reach.tenantId();
  if (outcome != "VALID" && outcome != "REJECTED" && outcome != "SUBMIT_FAILED")
    return ApiError::badRequest("outcome tem de ser VALID, REJECTED ou SUBMIT_FAILED.");
  std::vector<std::string> numbers;
  if (!number.empty()) {
    numbers.push_back(number);
  } else {
    for (const auto& d : docs_.pending(reach)) numbers.push_back(text(d, "invoiceNumber"));
  }
  json touched = json::array();
  for (const auto& n : numbers) {
    auto d = docs_.byNumber(reach, n);
    if (!d) return notFoundDoc();
    if (text(*d, "agtStatus") != "PENDING") continue;
    // With `now`, a due time of 0 lies before any present clock time, which makes the document due
    // for the settleDue call after the loop.
    docs_.setAgtOutcome(tenantId, n, outcome, now ? std::optional<int64_t>(0) : std::nullopt);
    touched.push_back(n);
  }
  if (now) settleDue();
  return json{{"documents", touched}};
}

}  // namespace zcloud
