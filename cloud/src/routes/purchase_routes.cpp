// Suppliers and purchases: read by whoever follows purchases, stock, accounting or reports,
// written by the permission purchases. A purchase whose warehouse belongs to a store the caller
// may not use is answered as absent; the warehouse a write names must be one the caller reaches.
#include "core/fields.h"
#include "domain/purchases.h"
#include "domain/suppliers.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

// Shared by the GET rows of suppliers and purchases; the public attachment download does not use
// it. Both lists are built during static initialisation, so the routes must be added by code that
// runs after it.
static const std::vector<std::string> kPurchaseReaders{"purchases", "stock", "accounting", "reports"};
static const std::vector<std::string> kPurchaseWriters{"purchases"};

// Gathers what Purchases is told about the caller besides the reach: the name to write, the site's
// origin and whether costs may be seen. The values are given by position, so their order must
// follow the fields of PurchaseActor.
static PurchaseActor actorOf(Ctx& ctx) {
  return {personName(ctx.me()), ctx.mods.siteOrigin(), ctx.reach().may("seeCost")};
}

// The purchase, when the caller reaches its warehouse (absent: the one of the path).
static Result<json> reachedPurchase(Ctx& ctx, const std::string& asked = "") {
  // An empty `asked` falls back to the id in the path. A replay has to pass its own id, because
  // the two create routes have no :id to fall back on.
  return ctx.mods.purchases.get(ctx.reach(), asked.empty() ? ctx.params["id"] : asked);
}

// Other code relies on the "item" envelope: replayPurchase reads the id at /item/id, and the
// activity log finds "number" and "total" by looking into the objects at the top of the answer.
static Reply itemReply(const json& item, int status = 200) { return Reply{status, {{"item", item}}}; }

// A replay answers the stored purchase only while the caller still reaches it, as its read would.
static Result<Reply> replayPurchase(Ctx& ctx, Reply stored) {
  // A stored answer without /item/id gives the empty default instead of an exception, and so ends
  // as a purchase not found.
  const std::string id = stored.body.value(json::json_pointer("/item/id"), std::string());
  if (id.empty()) return ApiError::notFound("Compra não encontrada.");
  // The purchase is read only for its error. What goes out is the stored answer, which may be
  // older than the purchase's present state.
  if (auto p = reachedPurchase(ctx, id); !p) return p.error();
  return stored;
}

static void addSupplierRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/suppliers",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto page = parsePage(ctx.query("page"), ctx.query("pageSize"));
           return Reply{200, ctx.mods.suppliers.list(ctx.reach(), ctx.query("q"), page)};
         }});
  r.add({.method = "POST",
         .pattern = "/api/suppliers",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // The body is passed on whole; an error from Suppliers leaves through ZUV_TRY as the
           // answer.
           auto c = ZUV_TRY(ctx.mods.suppliers.create(ctx.reach(), ctx.body));
           // createdReply rather than itemReply, because it also sets `again` when the supplier
           // was already stored under that id.
           return createdReply(c);
         },
         .activity = logs("purchase", "supplier.create", "Criou o fornecedor")});
  r.add({.method = "GET",
         .pattern = "/api/suppliers/:id",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto s = ZUV_TRY(ctx.mods.suppliers.get(ctx.reach(), ctx.params["id"]));
           return itemReply(s);
         }});
  r.add({.method = "PUT",
         .pattern = "/api/suppliers/:id",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Hands on the client's X-Base-Updated-At, or nullopt when it was not sent, so update
           // can tell the two cases apart.
           auto s = ZUV_TRY(ctx.mods.suppliers.update(ctx.reach(), ctx.params["id"], ctx.body, baseUpdatedAt(ctx)));
           return itemReply(s);
         },
         .activity = logs("purchase", "supplier.update", "Alterou o fornecedor")});
  // The log entry is the summary alone (nullptr for the field), since the answer of a delete holds
  // no record to take a name from.
  r.add({.method = "DELETE",
         .pattern = "/api/suppliers/:id",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           ctx.mods.suppliers.remove(ctx.reach(), ctx.params["id"]);
           return Reply{200, {{"success", true}}};
         },
         .activity = logs("purchase", "supplier.delete", "Apagou um fornecedor", nullptr)});
}

// The rows that update, cancel or receive a purchase first call reachedPurchase and only then act,
// so a purchase out of reach gives the same error as reading it. Delete passes the reach to remove
// and has no separate check here.
static void addPurchaseItemRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/purchases",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Filled by position: the status, the search text, then the page.
           PurchaseQuery q{ctx.query("status"), ctx.query("q"), parsePage(ctx.query("page"), ctx.query("pageSize"))};
           return Reply{200, ctx.mods.purchases.list(ctx.reach(), q)};
         }});
  r.add({.method = "POST",
         .pattern = "/api/purchases",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto c = ZUV_TRY(ctx.mods.purchases.create(ctx.reach(), ctx.body, actorOf(ctx)));
           // A create that finds its purchase already stored answers 200 with that one; a new
           // purchase answers 201. The body has the same shape in both cases.
           return itemReply(c.item, c.replayed ? 200 : 201);
         },
         .replay = replayPurchase,
         .activity = logs("purchase", "purchase.create", "Registou a compra", "number", "total")});
  // No POST row takes /api/purchases/:id, so "from-alerts" cannot be mistaken for an id. A row of
  // that shape added later would have to leave room for this one.
  r.add({.method = "POST",
         .pattern = "/api/purchases/from-alerts",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           Fields f(ctx.body);
           auto warehouseId = ZUV_TRY(f.text("warehouseId"));
           auto supplierId = ZUV_TRY(f.text("supplierId"));
           // fromAlerts fills this through the pointer; the draft itself comes back as the result.
           int64_t inAlert = 0;
           auto p = ZUV_TRY(
               ctx.mods.purchases.fromAlerts(ctx.reach(), warehouseId, supplierId, actorOf(ctx), &inAlert));
           // The count is placed beside "item", not inside it. As a plain number at the top of the
           // answer it is passed over by the log's search for a record, and replayPurchase still
           // finds /item/id.
           Reply reply = itemReply(p, 201);
           reply.body["inAlert"] = inAlert;  // more than the draft's lines when some were left out
           return reply;
         },
         .replay = replayPurchase,
         .activity = logs("purchase", "purchase.create", "Preparou a compra dos alertas de stock", "number")});
  r.add({.method = "GET",
         .pattern = "/api/purchases/:id",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto p = ZUV_TRY(reachedPurchase(ctx));
           return itemReply(p);
         }});
  r.add({.method = "PUT",
         .pattern = "/api/purchases/:id",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // This p lives only inside the if, so the name is free again below. The check comes
           // before update gets the body, so nothing is changed on a purchase the caller cannot
           // reach.
           if (auto p = reachedPurchase(ctx); !p) return p.error();
           auto p = ZUV_TRY(ctx.mods.purchases.update(ctx.reach(), ctx.params["id"], ctx.body, baseUpdatedAt(ctx)));
           return itemReply(p);
         },
         .replay = replayPurchase,
         .activity = logs("purchase", "purchase.update", "Alterou a compra", "number", "total")});
  // This row has no replay function, unlike the other purchase writes: its answer has no "item",
  // so replayPurchase would find no id and turn a repeated delete into a 404.
  r.add({.method = "DELETE",
         .pattern = "/api/purchases/:id",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // A repeated delete (lost answer) finds nothing and still succeeds.
           ZUV_TRY(ctx.mods.purchases.remove(ctx.reach(), ctx.params["id"]));
           return Reply{200, {{"success", true}}};
         },
         .activity = logs("purchase", "purchase.delete", "Apagou uma compra", nullptr)});
  r.add({.method = "POST",
         .pattern = "/api/purchases/:id/cancel",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           if (auto p = reachedPurchase(ctx); !p) return p.error();
           // The body is not read; the id in the path is all that cancel is given besides the
           // reach.
           auto p = ZUV_TRY(ctx.mods.purchases.cancel(ctx.reach(), ctx.params["id"]));
           return itemReply(p);
         },
         .replay = replayPurchase,
         .activity = logs("purchase", "purchase.cancel", "Cancelou a compra", "number")});
  r.add({.method = "POST",
         .pattern = "/api/purchases/:id/receive",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Covers the purchase as it stands now. The warehouse named in the body may be a
           // different one, so it goes to receive together with the caller's reach.
           if (auto p = reachedPurchase(ctx); !p) return p.error();
           // The lines received are the purchase's own; the body may name the warehouse.
           auto warehouseId = ZUV_TRY(Fields(ctx.body).text("warehouseId"));
           auto p = ZUV_TRY(ctx.mods.purchases.receive(ctx.reach(), ctx.params["id"], warehouseId, actorOf(ctx)));
           return itemReply(p);
         },
         .replay = replayPurchase,
         .activity = logs("purchase", "purchase.receive", "Recebeu a compra", "number", "total")});
}

static void addAttachmentRoutes(Router& r) {
  // The request's body is the file itself (rawBody), so there are no JSON fields and the file's
  // name travels in the query as "name". The limit is the attachment's own size, with no allowance
  // for framing.
  r.add({.method = "POST",
         .pattern = "/api/purchases/:id/attachment",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Reach is checked before the file's bytes are handed to attach.
           if (auto p = reachedPurchase(ctx); !p) return p.error();
           auto p = ZUV_TRY(
               ctx.mods.purchases.attach(ctx.reach(), ctx.params["id"], ctx.query("name"), ctx.req.body, actorOf(ctx)));
           return itemReply(p);
         },
         .maxBody = kMaxPurchaseAttachmentBytes,
         .rawBody = true,
         .replay = replayPurchase,
         .activity = logs("purchase", "purchase.attach", "Anexou um documento à compra", "number")});
  r.add({.method = "DELETE",
         .pattern = "/api/purchases/:id/attachment",
         .auth = AuthMode::Tenant,
         .perms = kPurchaseWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           if (auto p = reachedPurchase(ctx); !p) return p.error();
           // Answers the purchase rather than a bare success, which lets replayPurchase find the
           // id in the stored answer.
           auto p = ZUV_TRY(ctx.mods.purchases.removeAttachment(ctx.reach(), ctx.params["id"]));
           return itemReply(p);
         },
         .replay = replayPurchase,
         .activity = logs("purchase", "purchase.detach", "Retirou o documento da compra", "number")});
  // Opened by a link outside the application, without a session: the address carries a token
  // nobody can guess, and the file is always a download.
  r.add({.method = "GET",
         .pattern = "/api/public/purchase-files/:token",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // No reach is passed, since a public request has no caller: the token alone selects the
           // file.
           auto f = ctx.mods.purchases.attachment(ctx.params["token"]);
           if (!f) return ApiError::notFound("Ficheiro não encontrado.");
           Reply out;
           out.rawType = f->contentType;
           out.raw = std::move(f->bytes);
           // A file's name may hold quotes, control characters or accents, so it goes through
           // attachmentDisposition before it enters the header.
           out.disposition = attachmentDisposition(f->name);
           return out;
         }});
}

// No two rows of the three groups share both method and path pattern, so the groups may be added
// in any order.
void addPurchaseRoutes(Router& r) {
  addSupplierRoutes(r);
  addPurchaseItemRoutes(r);
  addAttachmentRoutes(r);
}

}  // namespace zcloud
