/*
 * Turns issue and credit requests into checked drafts and plans, and answers questions about
 * stored documents, without writing anything to storage. An issue request passes through
 * readEmitRequest, which stops at the first malformed member and then hands the finished draft to
 * missingEntries, so that what is merely absent comes back as one list. The credit rules start
 * from a stored record: linesOf rebuilds its lines, creditedQty tells by position what earlier
 * notes took off each, and remainingTotal is the money still open. planCreditNote only computes:
 * recording the note's effect on the document, and asking creditNoteBlockReason first, are left to
 * its caller.
 */
#include "domain/document_rules.h"

#include <cctype>
#include <cmath>
#include <regex>

#include "core/clock.h"
#include "core/fields.h"
#include "core/text.h"
#include "domain/company_details.h"

namespace zcloud {

using nlohmann::json;

// Any type but PROFORMA passes through unchanged, so it is its own prefix in the document number.
std::string docShortCode(const std::string& type) { return type == "PROFORMA" ? "PF" : type; }

std::string docLabel(const std::string& type) {
  if (type == "FR") return "Factura-Recibo";
  if (type == "FT") return "Factura";
  if (type == "PROFORMA") return "Pró-forma";
  if (type == "NC") return "Nota de Crédito";
  return type;
}

// The sequence is not padded, so numbers do not sort as text: "FR 2026/10" comes before "FR
// 2026/9".
std::string documentNumber(const std::string& type, int year, int64_t seq) {
  return docShortCode(type) + " " + std::to_string(year) + "/" + std::to_string(seq);
}

// Uses find rather than value(), which throws when the member exists with another kind, null
// included. A record that is not an object gives "" too.
std::string textField(const json& r, const char* key) {
  auto it = r.find(key);
  return it != r.end() && it->is_string() ? it->get<std::string>() : "";
}

double amountField(const json& r, const char* key) {
  auto it = r.find(key);
  return it != r.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Works byte by byte, so a UTF-8 letter becomes several escapes: "FR 2026/1" gives "FR%202026%2F1"
// and "ç" gives "%C3%A7".
std::string uriComponent(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: a negative char is undefined for isalnum and would index outside
  // the hex digits.
  for (unsigned char c : text) {
    // The 0x80 bound keeps a locale that counts high bytes as letters from letting them through
    // unescaped.
    if (std::isalnum(c) && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
               c == ')') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// The comparison is exact, accents and capitals included, so "dinheiro" is refused.
bool isPaymentMethod(const std::string& m) {
  for (const char* known :
       {"TPA", "Multicaixa Express", "Dinheiro", "Transferência Bancária", "E-Kwanza", "Referência Bancária"})
    if (m == known) return true;
  return false;
}

// Formats but does not validate: other characters are dropped, digits past the ninth are cut, and
// a partial number comes out partial, as "92345" gives "+244 923 45".
std::string formatPhone(const std::string& text) {
  std::string d;
  for (unsigned char c : text)
    if (std::isdigit(c)) d.push_back(static_cast<char>(c));
  // A country prefix is removed only when at least nine digits follow it (5 + 9 = 14, 3 + 9 = 12).
  // A nine-digit text that happens to begin with 244 therefore keeps all its digits.
  if (d.rfind("00244", 0) == 0 && d.size() >= 14)
    d.erase(0, 5);
  else if (d.rfind("244", 0) == 0 && d.size() >= 12)
    d.erase(0, 3);
  d = d.substr(0, 9);
  if (d.empty()) return "";
  std::string out = "+244 " + d.substr(0, 3);
  if (d.size() > 3) out += " " + d.substr(3, 3);
  if (d.size() > 6) out += " " + d.substr(6);
  return out;
}

namespace {

ApiError invalid(std::string text) { return ApiError(ErrorCode("INVALID_DOCUMENT"), std::move(text)); }

// A finite number, or absent.
Result<std::optional<double>> optNumber(const json& obj, const char* key, const std::string& label) {
  // Null counts as absent, and the caller chooses the default. A number sent as text, such as "5",
  // is refused rather than converted.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<double>();
  if (!it->is_number() || !std::isfinite(it->get<double>())) return invalid(label + " tem de ser um número.");
  return std::optional<double>(it->get<double>());
}

// A trimmed text of at most maxChars characters, without control characters.
Result<std::string> checkedText(const json& obj, const char* key, size_t maxChars, const std::string& label,
                                bool multiline = false) {
  auto t = ZUV_TRY(Fields(obj).text(key));
  std::string s = trimText(t);
  // Measured after trimming and in characters, not bytes, so outer spaces are free and an accented
  // letter counts once.
  if (utf8Length(s) > maxChars)
    return invalid(label + " pode ter no máximo " + std::to_string(maxChars) + " caracteres.");
  // The control check runs on a copy where the allowed line breaks and tabs are blanked; the text
  // returned keeps them.
  std::string probe = s;
  if (multiline)
    for (char& c : probe)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  if (hasControlChars(probe)) return invalid(label + " tem caracteres de controlo.");
  return s;
}

// Reads one line for an issue request or, with manual set, for a manual credit note, whose lines
// never carry a product id. A quantity of zero or below is not refused here: missingEntries and
// the manual branch of planCreditNote do that.
Result<DocLine> readLine(const json& item, bool manual) {
  if (!item.is_object()) return invalid("Cada linha tem de ser um objecto.");
  DocLine l;
  auto desc = ZUV_TRY(checkedText(item, "description", 200, "A descrição"));
  l.description = desc;
  auto q = ZUV_TRY(optNumber(item, "quantity", "A quantidade"));
  auto p = ZUV_TRY(optNumber(item, "unitPrice", "O preço"));
  auto r = ZUV_TRY(optNumber(item, "iva", "O IVA"));
  l.quantity = round3(q.value_or(0));
  l.unitPrice = round2(p.value_or(0));
  // Checked on the rounded value and on both signs; exactly 1 000 000 still passes.
  if (std::fabs(l.quantity) > 1'000'000) return invalid("A quantidade passa de 1 000 000.");
  if (l.unitPrice < 0) return invalid("Os preços não podem ser negativos.");
  if (l.unitPrice > 1e12) return invalid("O preço passa de 1 000 000 000 000 Kz.");
  // An absent rate means 14. Exemption has to be stated with an explicit 0, which then calls for
  // an exemption code.
  const double rate = r.value_or(14);
  // Exact comparison of doubles works because these whole numbers are represented exactly; it also
  // makes the cast to int below lossless.
  if (rate != 14 && rate != 7 && rate != 5 && rate != 0) return invalid("Taxa de IVA inválida: use 14, 7, 5 ou 0.");
  l.iva = static_cast<int>(rate);
  if (!manual) {
    auto pid = ZUV_TRY(Fields(item).optText("productId"));
    if (pid && !pid.value().empty()) {
      if (pid.value().size() > 80 || hasControlChars(pid.value())) return invalid("Produto inválido.");
      l.productId = pid;
    }
  }
  return l;
}

// An absent code is not valid, so callers need no separate test for presence.
bool validScheme(const std::optional<std::string>& s) {
  static const std::regex code("^M[0-9]{2}$");
  return s && std::regex_match(*s, code);
}

bool hasExempt(const std::vector<DocLine>& lines) {
  for (const auto& l : lines)
    if (l.iva == 0) return true;
  return false;
}

}  // namespace

// Entries are joined in the order given: {"a", "b"} becomes "Falta: a, b.".
ApiError incomplete(const std::vector<std::string>& entries) {
  std::string text = "Falta: ";
  for (size_t i = 0; i < entries.size(); ++i) text += (i ? ", " : "") + entries[i];
  return ApiError(ErrorCode("DOCUMENT_INCOMPLETE"), text + ".");
}

// The type is read first because the payment method, the validity and the counter sale all depend
// on it.
Result<EmitDraft> readEmitRequest(const json& body) {
  if (!body.is_object()) return ApiError::badRequest("O pedido tem de ser um objecto JSON.", "INVALID_FIELD");
  EmitDraft d;
  Fields f(body);
  auto type = ZUV_TRY(f.text("invoiceType"));
  // NC is not accepted here: the content of a credit note comes from planCreditNote.
  if (type != "FR" && type != "FT" && type != "PROFORMA")
    return invalid("Tipo de documento desconhecido: use FR, FT ou PROFORMA.");
  d.type = type;

  auto customer = ZUV_TRY(f.object("customer"));
  auto name = ZUV_TRY(checkedText(customer, "name", 160, "O nome do cliente"));
  auto nif = ZUV_TRY(Fields(customer).text("nif"));
  auto address = ZUV_TRY(checkedText(customer, "address", 240, "A morada do cliente"));
  auto phone = ZUV_TRY(Fields(customer).text("phone"));
  // The tax id is normalised before missingEntries judges it; the phone goes in as sent and is
  // judged there.
  d.customer = {name, normalizeNif(nif), address, phone};

  auto items = body.find("items");
  // An absent or null list is no error at this point: missingEntries reports it together with
  // whatever else is missing.
  if (items != body.end() && !items->is_null()) {
    if (!items->is_array()) return invalid("As linhas têm de ser uma lista.");
    for (const auto& item : *items) {
      // The line is checked before it can be dropped, so a negative price refuses the request even
      // on a line without a description.
      auto line = ZUV_TRY(readLine(item, false));
      // Lines without a description do not count, as in the editor.
      if (!line.description.empty()) d.lines.push_back(std::move(line));
    }
  }

  // A pro-forma takes no method: one that is sent is read but not kept.
  auto method = ZUV_TRY(f.optText("paymentMethod"));
  if (d.type != "PROFORMA") {
    std::string m = method.value_or("");
    // A counter sale names its methods in its payments; the first one stands for the document.
    if (m.empty() && body.contains("pos") && body["pos"].is_object()) {
      // value() returns a copy, which the const reference keeps alive. The tests that follow only
      // guard the reading of the first method; the payments are validated in full in the
      // counter-sale block below.
      const json& pays = body["pos"].value("payments", json::array());
      if (pays.is_array() && !pays.empty() && pays[0].is_object() && pays[0].contains("method") &&
          pays[0]["method"].is_string())
        m = pays[0]["method"].get<std::string>();
    }
    if (m.empty()) return invalid("Indique o método de pagamento.");
    if (!isPaymentMethod(m)) return invalid("Método de pagamento desconhecido: " + m + ".");
    d.paymentMethod = m;
  }
  auto scheme = ZUV_TRY(f.optText("scheme"));
  // Kept whatever its form: missingEntries checks it, and only when some line has rate 0.
  if (scheme && !scheme->empty()) d.scheme = trimText(*scheme);
  auto discount = ZUV_TRY(optNumber(body, "discount", "O desconto"));
  d.discount = round2(discount.value_or(0));
  if (d.discount < 0) return invalid("O desconto não pode ser negativo.");
  auto notes = ZUV_TRY(checkedText(body, "notes", 500, "As notas", true));
  if (!notes.empty()) d.notes = notes;
  if (d.type == "PROFORMA") {
    auto days = ZUV_TRY(optNumber(body, "validityDays", "A validade"));
    // A fractional validity such as 30.5 is left unset instead of refused here, so missingEntries
    // then asks for 1 to 365 days.
    if (days && std::floor(*days) == *days) d.validityDays = static_cast<int64_t>(*days);
  }
  auto format = ZUV_TRY(f.optText("format"));
  if (format && !format->empty()) {
    if (*format != "A4" && *format != "C7") return invalid("Formato desconhecido: use A4 ou C7.");
    d.format = format;
  }
  if (auto pos = body.find("pos"); pos != body.end() && !pos->is_null()) {
    if (!pos->is_object()) return invalid("Os dados da venda no balcão têm de ser um objecto.");
    // A counter sale is paid at once: it is an invoice-receipt, and only those count in a till.
    if (d.type != "FR") return invalid("No balcão só se emitem facturas-recibo.");
    // Built afresh, so only the members named here reach the draft and anything else sent in the
    // counter sale is dropped.
    json kept = json::object();
    for (const char* key : {"cashSessionId", "postoId", "soldOfflineAt"}) {
      auto t = ZUV_TRY(Fields(*pos).optText(key));
      if (t && !t->empty()) {
        if (t->size() > 80 || hasControlChars(*t)) return invalid(std::string("O campo «") + key + "» é inválido.");
        kept[key] = *t;
      }
    }
    if (kept.contains("soldOfflineAt")) {
      auto at = msFromIso(kept["soldOfflineAt"].get<std::string>());
      if (!at) return invalid("A hora da venda sem internet não é uma data válida.");
      // Rewritten through milliseconds so that every accepted time is kept in one format. A time
      // in the future passes here; believeTimeOfSale deals with it.
      kept["soldOfflineAt"] = isoFromMs(*at);
    }
    // Stays an empty list when no payments are sent, so the kept counter sale has a payments array
    // in every case.
    json pays = json::array();
    if (auto p = pos->find("payments"); p != pos->end() && !p->is_null()) {
      if (!p->is_array() || p->size() > 10) return invalid("Os pagamentos têm de ser uma lista.");
      for (const auto& pay : *p) {
        if (!pay.is_object()) return invalid("Cada pagamento tem de ser um objecto.");
        auto m = ZUV_TRY(Fields(pay).text("method"));
        auto amount = ZUV_TRY(optNumber(pay, "amount", "O valor pago"));
        if (!isPaymentMethod(m)) return invalid("Método de pagamento desconhecido: " + m + ".");
        if (amount.value_or(0) < 0) return invalid("O valor pago não pode ser negativo.");
        if (amount.value_or(0) > 1e12) return invalid("O valor pago passa de 1 000 000 000 000 Kz.");
        pays.push_back({{"method", m}, {"amount", round2(amount.value_or(0))}});
      }
    }
    kept["payments"] = pays;
    d.pos = kept;
  }
  // What is missing is reported before the bounds on the money, so the bounds are only checked on
  // a draft that is complete.
  if (auto missing = missingEntries(d); !missing.empty()) return incomplete(missing);
  if (auto over = moneyBoundRefusal(d.lines, d.discount)) return invalid(*over);
  return d;
}

// Changes the record in place; an absent or unreadable time is left alone. With the service at
// 12:00, a sale claimed at 12:05 keeps its time, while one claimed at 12:06 is dated 12:00 and
// keeps 12:06 as the claim.
void believeTimeOfSale(json& doc, int64_t nowMs) {
  if (!doc.contains("soldOfflineAt") || !doc["soldOfflineAt"].is_string()) return;
  auto at = msFromIso(doc["soldOfflineAt"].get<std::string>());
  if (!at || *at <= nowMs + kSaleClockToleranceMs) return;
  // The claim has to be copied before the next line overwrites it.
  doc["soldOfflineAtClaimed"] = doc["soldOfflineAt"];
  doc["soldOfflineAt"] = isoFromMs(nowMs);
}

// Collects every gap instead of stopping at the first. The order of the tests is the order of the
// message the user reads.
std::vector<std::string> missingEntries(const EmitDraft& d) {
  std::vector<std::string> out;
  if (d.customer.name.empty()) out.push_back("indique o cliente");
  if (d.customer.nif.empty())
    out.push_back("indique o NIF do cliente");
  else if (!isValidNif(d.customer.nif))
    out.push_back("NIF do cliente inválido (10 dígitos, BI ou 999999999)");
  if (!isCompanyPhone(d.customer.phone)) out.push_back("telefone do cliente incompleto");
  if (d.lines.empty()) out.push_back("adicione pelo menos uma linha");
  // One entry stands for all lines with a bad quantity, hence the break. The negated comparison
  // would also catch a value that is not a number.
  for (const auto& l : d.lines)
    if (!(l.quantity > 0)) {
      out.push_back("as quantidades têm de ser maiores que 0");
      break;
    }
  if (hasExempt(d.lines) && !validScheme(d.scheme)) out.push_back("indique o motivo de isenção (M00–M94)");
  const DocTotals t = documentTotals(d.lines, d.discount);
  // The discount is in cents: past the gross in cents, the total would fall below zero.
  if (d.discount > round2(t.subtotal + t.taxes) || round2(t.total) < 0) out.push_back("o desconto é maior que o total");
  // A pro-forma may total 0, the other types may not. Without lines the total is not mentioned,
  // since the missing line is already listed.
  if (d.type != "PROFORMA" && !d.lines.empty() && !(round2(t.total) > 0))
    out.push_back("o total tem de ser maior que 0");
  if (d.type == "PROFORMA" && (!d.validityDays || *d.validityDays < 1 || *d.validityDays > 365))
    out.push_back("indique a validade (1 a 365 dias)");
  return out;
}

// The position of a line in this list is what creditedQty and CreditPlan::taken are indexed by, so
// the order must be kept. An absent rate reads as 0 here, not as the 14 that readLine assumes for
// a request.
std::vector<DocLine> linesOf(const json& record) {
  std::vector<DocLine> out;
  for (const auto& i : record.value("items", json::array())) {
    if (!i.is_object()) continue;
    DocLine l;
    l.description = i.value("description", "");
    l.quantity = i.value("quantity", 0.0);
    l.unitPrice = i.value("unitPrice", 0.0);
    l.iva = i.value("iva", 0);
    if (i.contains("productId") && i["productId"].is_string()) l.productId = i["productId"].get<std::string>();
    out.push_back(std::move(l));
  }
  return out;
}

// Writes the members linesOf reads; productId is left out, not set to null, for a line without a
// product.
json linesJson(const std::vector<DocLine>& lines) {
  json out = json::array();
  for (const auto& l : lines) {
    json j{{"description", l.description}, {"quantity", l.quantity}, {"unitPrice", l.unitPrice}, {"iva", l.iva}};
    if (l.productId) j["productId"] = *l.productId;
    out.push_back(std::move(j));
  }
  return out;
}

// The first reason that applies is the one given, so the order of the tests decides what the user
// is told.
std::optional<std::string> creditNoteBlockReason(const json& doc, bool keyConfigured) {
  const std::string type = doc.value("invoiceType", "");
  if (doc.value("mock", false)) return "Documento de teste: não leva nota de crédito.";
  if (type != "FR" && type != "FT") return "Só uma Factura-Recibo ou uma Factura levam nota de crédito.";
  // Once converted, the receipt is the document to credit, so the message names it when its number
  // is stored.
  if (doc.value("status", "") == "CONVERTED") {
    const std::string to = doc.contains("convertedTo") && doc["convertedTo"].is_string()
                               ? doc["convertedTo"].get<std::string>()
                               : "";
    return to.empty() ? "Já foi paga: anule ou rectifique o recibo."
                      : "Já foi paga: anule ou rectifique o recibo " + to + ".";
  }
  // The tolerance is just under one cent: on a total of 100.00, credits of 99.99 still leave a
  // cent open, while 99.995 counts as all. Requiring a credit above 0 keeps a document of total 0
  // with no credits from being taken as annulled.
  const double credited = amountField(doc, "creditedTotal");
  if (doc.value("creditStatus", "") == "ANULADA" ||
      (credited > 0 && credited >= amountField(doc, "total") - kMoneyTolerance))
    return "Esta factura já foi anulada por notas de crédito.";
  // Documents marked local or internal can be credited without the key; all others need it
  // configured.
  if (!doc.value("local", false) && !doc.value("internal", false) && !keyConfigured)
    return "Configure a Facturação Electrónica (chave da AGT) para emitir notas de crédito.";
  return std::nullopt;
}

double remainingTotal(const json& doc) { return round2(amountField(doc, "total") - amountField(doc, "creditedTotal")); }

// Returns exactly n values, one per line of linesOf: a short or absent stored list is filled with
// 0, a longer one is cut, and an entry that is not a number counts as 0.
static std::vector<double> creditedQty(const json& doc, size_t n) {
  std::vector<double> out(n, 0.0);
  const json cq = doc.value("creditedQty", json::array());
  for (size_t i = 0; i < n && i < cq.size(); ++i)
    if (cq[i].is_number()) out[i] = cq[i].get<double>();
  return out;
}

bool creditedAny(const json& doc) {
  // Money is looked at as well as quantities because a manual credit note has an amount but takes
  // nothing off particular lines.
  if (amountField(doc, "creditedTotal") > kMoneyTolerance) return true;
  const std::vector<double> done = creditedQty(doc, linesOf(doc).size());
  return std::any_of(done.begin(), done.end(), [](double q) { return q > 0; });
}

std::vector<DocLine> uncreditedLines(const json& doc) {
  std::vector<DocLine> lines = linesOf(doc);
  const std::vector<double> done = creditedQty(doc, lines.size());
  std::vector<DocLine> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Rounding removes floating-point residue: 0.3 less 0.1 becomes 0.2, and a line fully credited
    // becomes exactly 0 and drops. After a drop, positions in the result no longer match those of
    // the stored document.
    lines[i].quantity = round3(lines[i].quantity - done[i]);
    if (lines[i].quantity > 0) out.push_back(std::move(lines[i]));
  }
  return out;
}

std::optional<std::string> conversionBlockReason(const json& doc) {
  if (!(round2(amountField(doc, "total")) > 0))
    return "Só se converte em Factura-Recibo um documento de total maior que 0.";
  // A partly credited document still converts: 1000 less 400 leaves 600 to pay.
  if (doc.value("creditStatus", "") == "ANULADA" || (creditedAny(doc) && !(remainingTotal(doc) > kMoneyTolerance)))
    return "Esta factura já foi anulada por notas de crédito.";
  return std::nullopt;
}

// The discount the document carries: its own, else what its figures leave between gross and total.
static double documentDiscount(const json& doc) {
  // A stored discount is taken even when it is 0. Otherwise it is derived: subtotal 100, taxes 14
  // and total 104 give 10, and a negative difference gives 0.
  if (doc.contains("discount") && doc["discount"].is_number()) return doc["discount"].get<double>();
  return std::max(0.0, round2(amountField(doc, "subtotal") + amountField(doc, "taxes") - amountField(doc, "total")));
}

// Works out the lines, the quantities taken and the amount for one of three modes. It does not
// look at the document's type or status, which creditNoteBlockReason judges.
Result<CreditPlan> planCreditNote(const json& doc, const json& body) {
  if (!body.is_object()) return ApiError::badRequest("O pedido tem de ser um objecto JSON.", "INVALID_FIELD");
  CreditPlan plan;
  Fields f(body);
  auto mode = ZUV_TRY(f.text("mode"));
  if (mode != "full" && mode != "lines" && mode != "manual")
    return invalid("Forma de nota de crédito desconhecida: use full, lines ou manual.");
  plan.mode = mode;
  auto reason = ZUV_TRY(checkedText(body, "reason", 200, "O motivo", true));
  if (utf8Length(reason) < 3) return invalid("Indique o motivo.");
  plan.reason = reason;
  auto restock = ZUV_TRY(f.optBoolean("restock"));
  // Goods return to stock unless the request says otherwise, but never for a manual note, whose
  // items name no product.
  plan.restock = plan.mode != "manual" && restock.value_or(true);

  const std::vector<DocLine> lines = linesOf(doc);
  const std::vector<double> done = creditedQty(doc, lines.size());
  const double remaining = remainingTotal(doc);
  const bool already = amountField(doc, "creditedTotal") > kMoneyTolerance ||
                       std::any_of(done.begin(), done.end(), [](double q) { return q > 0; });
  auto over = [&]() {
    return ApiError(ErrorCode("CREDIT_OVER_LIMIT"),
                    "A nota de crédito não pode passar o que falta creditar (" + formatKz(remaining) + ").");
  };
  // The note inherits the document's exemption code; the manual branch replaces it.
  if (doc.contains("scheme") && doc["scheme"].is_string()) plan.scheme = doc["scheme"].get<std::string>();

  if (plan.mode == "full") {
    // Annulling in full is only for a document nothing was taken off yet. After a partial note,
    // the rest is credited through the other modes.
    if (already)
      return ApiError(ErrorCode("CREDIT_NOTE_REFUSED"),
                      "Esta factura já tem notas de crédito: já não se anula toda, mas pode rectificar o que falta.");
    plan.taken.resize(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      // taken gets an entry for every line of the document, zeros included, so its positions
      // match; items holds only the lines with something to credit.
      plan.taken[i] = round3(lines[i].quantity - done[i]);
      DocLine l = lines[i];
      l.quantity = plan.taken[i];
      if (l.quantity > 0) plan.items.push_back(l);
    }
    // The open total is used instead of a sum over the lines, so the discount and the rounding
    // already in the document are matched exactly.
    plan.amount = remaining;
  } else if (plan.mode == "lines") {
    plan.taken.assign(lines.size(), 0.0);
    const json sel = body.value("lines", json::array());
    if (!sel.is_array()) return invalid("As linhas têm de ser uma lista.");
    bool any = false;
    for (const auto& s : sel) {
      if (!s.is_object()) return invalid("Cada linha tem de ser um objecto.");
      auto index = ZUV_TRY(Fields(s).optInteger("index"));
      auto qty = ZUV_TRY(optNumber(s, "quantity", "A quantidade"));
      if (!index || *index < 0 || static_cast<size_t>(*index) >= lines.size())
        return invalid("Linha inexistente neste documento.");
      const double q = round3(qty.value_or(0));
      if (!(q > 0)) continue;
      // Quantities for the same index add up, and the limit is tested on the sum: 2 and again 2 on
      // a line of 3 is refused.
      plan.taken[static_cast<size_t>(*index)] = round3(plan.taken[static_cast<size_t>(*index)] + q);
      any = true;
    }
    if (!any) return invalid("Indique quanto retira de pelo menos uma linha.");
    double selected = 0, whole = 0;
    bool closesAll = true;
    // Goes through every line, not just the chosen ones: whole needs the gross of the entire
    // document, and an untouched open line means the note does not close it.
    for (size_t i = 0; i < lines.size(); ++i) {
      const double gup = grossUnitPrice(lines[i]);
      whole += lines[i].quantity * gup;
      if (plan.taken[i] > round3(lines[i].quantity - done[i]) + kQtyTolerance)
        return ApiError(ErrorCode("CREDIT_OVER_LIMIT"), "Não pode creditar mais do que falta em cada linha.");
      selected += plan.taken[i] * gup;
      // What earlier notes took counts too, so a note closes the document when it takes the last
      // open quantities, even if it is small.
      if (done[i] + plan.taken[i] < lines[i].quantity - kQtyTolerance) closesAll = false;
      if (plan.taken[i] > 0) {
        DocLine l = lines[i];
        l.quantity = plan.taken[i];
        plan.items.push_back(l);
      }
    }
    // The note bears its proportional part of the discount: with a gross of 120 and a discount of
    // 20, taking 40 bears 6.67 and credits 33.33. The test for 0 avoids dividing by zero.
    const double share = whole == 0 ? 0 : round2(selected * documentDiscount(doc) / whole);
    // The closing note takes whatever is left, so rounding does not leave cents behind: after two
    // notes of 33.33 on a total of 100, the third is 33.34.
    plan.amount = closesAll ? remaining : round2(selected - share);
    // Can be exceeded even with valid quantities, since a manual note lowers the remaining money
    // without lowering what is open on the lines.
    if (plan.amount > remaining + kMoneyTolerance) return over();
  } else {
    const json items = body.value("items", json::array());
    if (!items.is_array()) return invalid("Os itens têm de ser uma lista.");
    if (items.size() > kMaxManualCreditItems) return invalid("A nota de crédito leva no máximo 100 itens.");
    for (const auto& item : items) {
      auto l = ZUV_TRY(readLine(item, true));
      if (l.description.empty() || !(l.unitPrice > 0) || !(l.quantity > 0))
        return invalid("Cada item precisa de descrição, preço e quantidade maiores que 0.");
      plan.items.push_back(std::move(l));
    }
    if (plan.items.empty()) return invalid("Adicione pelo menos um item.");
    double gross = 0;
    for (const auto& l : plan.items) gross += l.quantity * grossUnitPrice(l);
    // The items' gross is the amount as it stands: no part of the document's discount is taken
    // off, and only the remaining total limits it.
    plan.amount = round2(gross);
    if (plan.amount > remaining + kMoneyTolerance) return over();
    // The inherited code is dropped because the note's own items decide whether one is needed. If
    // so, the request's code comes first and the document's is the fallback.
    plan.scheme.reset();
    if (hasExempt(plan.items)) {
      auto s = ZUV_TRY(f.optText("scheme"));
      std::optional<std::string> code = (s && !s->empty()) ? std::optional(trimText(*s)) : std::nullopt;
      if (!code && doc.contains("scheme") && doc["scheme"].is_string()) code = doc["scheme"].get<std::string>();
      if (!validScheme(code)) return incomplete({"indique o motivo de isenção (M00–M94)"});
      plan.scheme = code;
    }
  }
  // Shared by all modes: it stops, for example, a note that closes the quantities of a document
  // whose money was already credited in full.
  if (!(plan.amount > 0))
    return ApiError(ErrorCode("CREDIT_NOTE_REFUSED"), "Não há nada por creditar neste documento.");
  return plan;
}

}  // namespace zcloud
