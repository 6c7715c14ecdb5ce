// Sales documents: issue, list, lookup, tax-authority checks, conversion, credit notes, prints and
// the PDF. The rules live in domain/sales_documents and domain/document_rules; these handlers
// read the request and shape the answer. Every read of a document takes the caller's reach, which
// answers a document of a store out of it as absent.
#include <functional>
#include <regex>

#include "core/fields.h"
#include "core/text.h"
#include "domain/document_export.h"
#include "domain/document_rules.h"
#include "pdf/document_pdf.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

namespace {

const std::vector<std::string> kReaders{"sell", "reports"};

// The export answers in pages of at most this many documents (about a megabyte of JSON).
constexpr int64_t kExportPage = 500;

Issuer issuerOf(const Ctx& ctx) { return {ctx.tenantId(), ctx.storeId, ctx.me().user.name}; }

Reply invoiceReply(json invoice, int status = 200) { return Reply{status, {{"invoice", std::move(invoice)}}}; }

// What a key keeps of the answer: its number, by which a replay reads the document as it is now.
json keptOfInvoice(const json& body) {
  return {{"invoice", {{"invoiceNumber", body.value(json::json_pointer("/invoice/invoiceNumber"), std::string())}}}};
}

// The log's entry of a document the answer holds: issued, credited or converted.
std::optional<ActivityNote> documentNote(const Reply& out, const std::string& action, const std::string& verb) {
  const json& d = out.body.value("invoice", json::object());
  if (!d.is_object()) return std::nullopt;
  ActivityNote n;
  n.kind = "sale";
  n.action = action;
  const std::string number = d.value("invoiceNumber", ""), type = d.value("invoiceType", "");
  n.summary = verb + number;
  if (const std::string c = d.value("customerName", ""); !c.empty()) n.summary += " · " + c;
  if (d.contains("total") && d["total"].is_number()) n.amount = (type == "NC" ? -1 : 1) * d["total"].get<double>();
  n.storeId = d.value("storeId", "");
  n.postoId = d.value("postoId", "");
  n.occurredAt = d.value("soldOfflineAt", "");
  return n;
}

ApiError documentNotFound() { return ApiError::notFound("Documento não encontrado."); }

// A replay answers the document as it stands now (its tax-authority state, its prints), and only
// to a caller who may read it.
Result<Reply> replayInvoice(Ctx& ctx, Reply stored) {
  const std::string number = stored.body.value(json::json_pointer("/invoice/invoiceNumber"), std::string());
  auto doc = ctx.mods.documents.byNumber(ctx.reach(), number);
  if (!doc) return documentNotFound();
  return invoiceReply(*doc, stored.status);
}

// Issues a document under the request's Idempotency-Key, which stays with it: a key whose stored
// answer was pruned still answers the document issued with it, never a second one. A key of a
// document of the other kind (a sale's key on a credit note) is refused as the router refuses it.
Result<Reply> issueOnce(Ctx& ctx, bool creditNote, const std::function<Result<json>()>& issue) {
  const std::string key = ctx.header("Idempotency-Key");
  if (!key.empty()) {
    auto known = ZUV_TRY(ctx.mods.documents.byKey(ctx.reach(), key));
    if (const auto& d = known) {
      if ((d->value("invoiceType", "") == "NC") != creditNote) return ApiError(ErrorCode("IDEMPOTENCY_KEY_REUSED"));
      Reply again = invoiceReply(*d, 201);
      again.again = true;
      return again;
    }
  }
  auto doc = ZUV_TRY(issue());
  if (!key.empty()) ctx.mods.documents.bindKey(ctx.reach(), doc.value("invoiceNumber", ""), key);
  return invoiceReply(doc, 201);
}

Result<DocumentFilters> filtersOf(const Ctx& ctx) {
  DocumentFilters f;
  f.type = ctx.query("type");
  f.month = ctx.query("month");
  f.q = trimText(ctx.query("q"));
  if (!f.type.empty() && f.type != "FR" && f.type != "FT" && f.type != "PROFORMA" && f.type != "NC")
    return ApiError(ErrorCode("INVALID_DOCUMENT"), "Tipo de documento desconhecido.");
  static const std::regex month("^[0-9]{4}-(0[1-9]|1[0-2])$");
  if (!f.month.empty() && !std::regex_match(f.month, month))
    return ApiError(ErrorCode("INVALID_DOCUMENT"), "Mês inválido: use AAAA-MM.");
  if (!isValidUtf8(f.q) || utf8Length(f.q) > 80) return ApiError::badRequest("Pesquisa inválida.");
  return f;
}

}  // namespace

void addDocumentRoutes(Router& r) {
  r.add({.method = "POST",
         .pattern = "/api/invoices",
         .auth = AuthMode::Tenant,
         .perms = {"sell"},
         .storeScoped = true,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const auto* drafted = std::any_cast<SalesDocuments::DraftedSale>(&ctx.prepared);
           return issueOnce(ctx, false, [&]() -> Result<json> {
             if (!drafted) return ApiError();
             return ctx.mods.sales.issueSale(ctx.reach(), issuerOf(ctx), *drafted);
           });
         },
         // The request read and the figures made before the transaction, which only numbers. A key
         // a document was issued with is answered by issueOnce, whatever the body.
         .prepare = [](Ctx& ctx) -> std::optional<ApiError> {
           if (const std::string key = ctx.header("Idempotency-Key"); !key.empty())
             if (auto known = ctx.mods.documents.byKey(ctx.reach(), key); !known || *known) return std::nullopt;
           auto draft = ZUV_TRY(readEmitRequest(ctx.body));
           // A counter sale's till whose day ended is flagged closed before the sale is judged.
           if (draft.pos.is_object())
             if (const std::string till = textField(draft.pos, "cashSessionId"); !till.empty())
               ctx.mods.cash.closeIfDayEnded(ctx.tenantId(), till);
           auto drafted = ZUV_TRY(ctx.mods.sales.draftSale(ctx.reach(), issuerOf(ctx), draft));
           ctx.prepared = std::move(drafted);
           return std::nullopt;
         },
         .recheck = [](Ctx& ctx) -> std::optional<ApiError> {
           auto* drafted = std::any_cast<SalesDocuments::DraftedSale>(&ctx.prepared);
           if (!drafted) return std::nullopt;
           return ctx.mods.sales.judgeAgain(ctx.reach(), issuerOf(ctx), *drafted);
         },
         .keep = keptOfInvoice,
         .replay = replayInvoice,
         .activity = [](const Ctx&, const Reply& out) { return documentNote(out, "document.issue", "Emitiu "); }});

  r.add({.method = "GET",
         .pattern = "/api/documents",
         .auth = AuthMode::Tenant,
         .perms = kReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto f = ZUV_TRY(filtersOf(ctx));
           auto page = parsePage(ctx.query("page"), ctx.query("pageSize"), 40, 200);
           return Reply{200, ctx.mods.documents.list(ctx.reach(), f, page)};
         }});

  r.add({.method = "GET",
         .pattern = "/api/documents/export",
         .auth = AuthMode::Tenant,
         .perms = kReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto f = ZUV_TRY(filtersOf(ctx));
           std::optional<ExportCursor> after;
           if (const std::string cursor = ctx.query("after"); !cursor.empty()) {
             after = ExportCursor::parse(cursor);
             if (!after) return ApiError::badRequest("Cursor inválido.");
           }
           const auto page = parsePage("1", ctx.query("pageSize"), kExportPage, kExportPage);
           Reply out;
           out.rawType = "application/json; charset=utf-8";
           out.raw = ctx.mods.documents.exportText(ctx.reach(), f, after, page.pageSize);
           return out;
         }});

  r.add({.method = "POST",
         .pattern = "/api/invoices/refresh-pending",
         .auth = AuthMode::Tenant,
         .perms = kReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return Reply{200, ctx.mods.sales.refreshPending(ctx.reach())};
         }});

  // Whether a sale reached the service: the document issued with that Idempotency-Key, in the
  // shape of the lookup by number. Issues nothing. Before "/api/invoices/:id" and its children,
  // so a key is never taken for a number.
  r.add({.method = "GET",
         .pattern = "/api/invoices/by-key/:key",
         .auth = AuthMode::Tenant,
         .perms = kReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto doc = ZUV_TRY(ctx.mods.documents.byKey(ctx.reach(), ctx.params["key"]));
           if (!doc) return documentNotFound();
           auto found = ZUV_TRY(ctx.mods.sales.lookup(ctx.reach(), doc->value("invoiceNumber", "")));
           return Reply{200, found};
         }});

  r.add({.method = "GET",
         .pattern = "/api/invoices/:id",
         .auth = AuthMode::Tenant,
         .perms = kReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto found = ZUV_TRY(ctx.mods.sales.lookup(ctx.reach(), ctx.params["id"]));
           return Reply{200, found};
         }});

  r.add({.method = "POST",
         .pattern = "/api/invoices/:id/fe-status",
         .auth = AuthMode::Tenant,
         .perms = kReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto out = ZUV_TRY(ctx.mods.sales.checkStatus(ctx.reach(), ctx.params["id"]));
           return Reply{200, out};
         }});

  r.add({.method = "GET",
         .pattern = "/api/invoices/:id/pdf",
         .auth = AuthMode::Tenant,
         .perms = kReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           if (!ctx.mods.documents.storeOf(ctx.reach(), ctx.params["id"])) return documentNotFound();
           return Reply{
               200, {{"url", ctx.mods.siteOrigin() + "/api/invoices/" + uriComponent(ctx.params["id"]) + "/pdf/file"}}};
         }});

  r.add({.method = "GET",
         .pattern = "/api/invoices/:id/pdf/file",
         .auth = AuthMode::Tenant,
         .perms = kReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto doc = ctx.mods.documents.byNumber(ctx.reach(), ctx.params["id"]);
           auto tenant = ctx.mods.tenants.tenantJson(ctx.reach());
           if (!doc || !tenant) return documentNotFound();
           Reply out;
           out.rawType = "application/pdf";
           out.raw = renderDocumentPdf(*doc, *tenant, ctx.mods.tenants.logo(ctx.reach()));
           return out;
         }});

  r.add({.method = "POST",
         .pattern = "/api/invoices/:id/convert-to-receipt",
         .auth = AuthMode::Tenant,
         .perms = {"sell"},
         .storeScoped = true,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           const auto before = ctx.mods.documents.byNumber(ctx.reach(), ctx.params["id"]);
           const bool done = before && before->value("status", "") == "CONVERTED";
           auto doc = ZUV_TRY(ctx.mods.sales.convert(ctx.reach(), issuerOf(ctx), ctx.params["id"], ctx.body));
           Reply out = invoiceReply(doc);
           out.again = done;  // a repeated request answers the receipt made before
           return out;
         },
         .replay = replayInvoice,
         .activity =
             [](const Ctx& ctx, const Reply& out) {
               return documentNote(out, "document.convert", "Converteu " + ctx.params.at("id") + " em ");
             }});

  r.add({.method = "POST",
         .pattern = "/api/invoices/:id/credit-note",
         .auth = AuthMode::Tenant,
         .perms = {"refund"},
         .storeScoped = true,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           return issueOnce(ctx, true, [&] {
             return ctx.mods.sales.creditNote(ctx.reach(), issuerOf(ctx), ctx.params["id"], ctx.body);
           });
         },
         .replay = replayInvoice,
         .activity = [](const Ctx&,
                        const Reply& out) { return documentNote(out, "document.credit", "Nota de crédito "); }});

  r.add({.method = "POST",
         .pattern = "/api/invoices/:id/printed",
         .auth = AuthMode::Tenant,
         .perms = kReaders,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto copy = ZUV_TRY(ctx.mods.sales.printed(ctx.reach(), ctx.params["id"]));
           return Reply{200, {{"copy", copy}}};
         },
         // The copy number of the first answer, only to a caller who still reaches the document.
         .replay = [](Ctx& ctx, Reply stored) -> Result<Reply> {
           if (!ctx.mods.documents.storeOf(ctx.reach(), ctx.params["id"])) return documentNotFound();
           return stored;
         }});
}

}  // namespace zcloud
