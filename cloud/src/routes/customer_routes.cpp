// Customers: read by whoever sells or follows credit, written by sellers and the catalogue, the
// statement for credit, reports and accounting.
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

// Reports and accounting appear here but not among the writers, so a permission added to this list
// does not open the routes that change a customer.
static const std::vector<std::string> kCustomerReaders{"sell", "catalog", "credit", "reports", "accounting"};
static const std::vector<std::string> kCustomerWriters{"sell", "catalog", "credit"};

// None of these routes is store scoped: the handlers hand over the caller's reach and no store id.
void addCustomerRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/customers",
         .auth = AuthMode::Tenant,
         .perms = kCustomerReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto page = parsePage(ctx.query("page"), ctx.query("pageSize"));
           // The search text and the "after" value go on as received; only the page values are
           // parsed here.
           return Reply{200, ctx.mods.customers.list(ctx.reach(), ctx.query("q"), page, ctx.query("after"))};
         }});
  r.add({.method = "POST",
         .pattern = "/api/customers",
         .auth = AuthMode::Tenant,
         .perms = kCustomerWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // A refusal from create returns at this line, so createdReply only sees a customer that
           // was accepted.
           auto c = ZUV_TRY(ctx.mods.customers.create(ctx.reach(), ctx.body));
           return createdReply(c);
         },
         .activity = logs("catalog", "customer.create", "Criou o cliente")});
  r.add({.method = "GET",
         .pattern = "/api/customers/:id",
         .auth = AuthMode::Tenant,
         .perms = kCustomerReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto c = ZUV_TRY(ctx.mods.customers.get(ctx.reach(), ctx.params["id"]));
           return Reply{200, {{"item", c}}};
         }});
  r.add({.method = "PUT",
         .pattern = "/api/customers/:id",
         .auth = AuthMode::Tenant,
         .perms = kCustomerWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // The caller's base timestamp goes along with the body, so update can tell which state
           // of the customer the change was made from.
           auto c = ZUV_TRY(ctx.mods.customers.update(ctx.reach(), ctx.params["id"], ctx.body, baseUpdatedAt(ctx)));
           return Reply{200, {{"item", c}}};
         },
         .activity = logs("catalog", "customer.update", "Alterou o cliente")});
  r.add({.method = "DELETE",
         .pattern = "/api/customers/:id",
         .auth = AuthMode::Tenant,
         .perms = kCustomerWriters,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Nothing is read back from remove, so the handler answers success without telling
           // whether a customer was there.
           ctx.mods.customers.remove(ctx.reach(), ctx.params["id"]);
           return Reply{200, {{"success", true}}};
         },
         .activity = logs("catalog", "customer.delete", "Apagou um cliente", nullptr)});
  // Narrower than reading the customer: sell and catalog are not listed here, though both may open
  // the record itself.
  r.add({.method = "GET",
         .pattern = "/api/customers/:id/statement",
         .auth = AuthMode::Tenant,
         .perms = {"credit", "reports", "accounting"},
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto s = ZUV_TRY(ctx.mods.customers.statement(ctx.reach(), ctx.params["id"]));
           // The statement is the whole body, not wrapped in "item" as a single customer is.
           return Reply{200, s};
         }});
}

}  // namespace zcloud
