// Expenses and their receipts, for whoever keeps the accounts. The receipt is read by the page's
// links without a session: its address carries a random key nobody can guess.
#include "routes/routes.h"
#include "domain/period.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

static const std::vector<std::string> kAccounting{"accounting"};

// Every route but the last needs the accounting permission and works within the caller's reach.
// The last is public and finds a receipt by its key alone.
void addExpenseRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/expenses",
         .auth = AuthMode::Tenant,
         .perms = kAccounting,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Passes 40 as this list's own page size, where the customer list keeps the parser's
           // default.
           auto page = parsePage(ctx.query("page"), ctx.query("pageSize"), 40);
           const std::string month = ctx.query("month");
           // A missing month is allowed and reaches the list as an empty string; a malformed one
           // stops here, before any expense is read.
           if (!month.empty() && !isMonthKey(month))
             return ApiError::badRequest("Mês inválido: use AAAA-MM.", "INVALID_VALUE");
           return Reply{200, ctx.mods.expenses.list(ctx.reach(), ctx.query("category"), month, ctx.query("q"), page)};
         }});
  // Registered before the route with an id, so the word "export" is not taken for an expense's id.
  r.add({.method = "GET",
         .pattern = "/api/expenses/export",
         .auth = AuthMode::Tenant,
         .perms = kAccounting,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Both ends of the range are passed on as text; a refusal from exportRange becomes the
           // answer.
           auto items = ZUV_TRY(ctx.mods.expenses.exportRange(ctx.reach(), ctx.query("from"), ctx.query("to")));
           return Reply{200, items};
         }});
  r.add({.method = "POST",
         .pattern = "/api/expenses",
         .auth = AuthMode::Tenant,
         .perms = kAccounting,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // The person's name comes from the session, as a separate argument from the body.
           auto c = ZUV_TRY(ctx.mods.expenses.create(ctx.reach(), ctx.body, personName(ctx.me())));
           return createdReply(c);
         },
         .activity = logs("expense", "expense.create", "Registou uma despesa:", "supplierName", "total")});
  r.add({.method = "GET",
         .pattern = "/api/expenses/:id",
         .auth = AuthMode::Tenant,
         .perms = kAccounting,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto e = ZUV_TRY(ctx.mods.expenses.get(ctx.reach(), ctx.params["id"]));
           return Reply{200, {{"item", e}}};
         }});
  r.add({.method = "PUT",
         .pattern = "/api/expenses/:id",
         .auth = AuthMode::Tenant,
         .perms = kAccounting,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto e = ZUV_TRY(ctx.mods.expenses.update(ctx.reach(), ctx.params["id"], ctx.body, baseUpdatedAt(ctx)));
           return Reply{200, {{"item", e}}};
         },
         .activity = logs("expense", "expense.update", "Alterou uma despesa:", "supplierName", "total")});
  // The answer carries only a success flag, with no supplier or total for the log to name, hence
  // the null in the activity.
  r.add({.method = "DELETE",
         .pattern = "/api/expenses/:id",
         .auth = AuthMode::Tenant,
         .perms = kAccounting,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           ctx.mods.expenses.remove(ctx.reach(), ctx.params["id"]);
           return Reply{200, {{"success", true}}};
         },
         .activity = logs("expense", "expense.delete", "Apagou uma despesa", nullptr)});
  r.add({.method = "POST",
         .pattern = "/api/expenses/:id/attachment",
         .auth = AuthMode::Tenant,
         .perms = kAccounting,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // The request body is the file's raw bytes, not JSON, so the file name has to travel in
           // the query.
           auto e = ZUV_TRY(
               ctx.mods.expenses.setReceipt(ctx.reach(), ctx.params["id"], ctx.query("name"), ctx.req.body));
           return Reply{200, {{"item", e}}};
         },
         // One byte over the limit still reaches the handler, which refuses it with its own text.
         .maxBody = kMaxExpenseReceiptBytes + 1,
         .rawBody = true,
         .activity = logs("expense", "expense.attach", "Anexou o comprovativo de uma despesa:", "supplierName")});
  r.add({.method = "DELETE",
         .pattern = "/api/expenses/:id/attachment",
         .auth = AuthMode::Tenant,
         .perms = kAccounting,
         .idempotent = true,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // Answers the expense as it stands after the removal, in the same shape as attaching
           // does.
           auto e = ZUV_TRY(ctx.mods.expenses.removeReceipt(ctx.reach(), ctx.params["id"]));
           return Reply{200, {{"item", e}}};
         },
         .activity = logs("expense", "expense.detach", "Retirou o comprovativo de uma despesa:", "supplierName")});
  r.add({.method = "GET",
         .pattern = "/api/public/expense-receipts/:key",
         .auth = AuthMode::Public,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           // No reach is passed, since a public request has no session to take one from.
           auto f = ctx.mods.expenses.receipt(ctx.params["key"]);
           // Must come before the lines below, which dereference the result.
           if (!f) return ApiError::notFound("Recibo não encontrado.");
           Reply out;
           out.rawType = f->contentType;
           // Moves the bytes to spare copying a whole file. Only this member is emptied, so the
           // name is still intact for the next line.
           out.raw = std::move(f->bytes);
           out.disposition = attachmentDisposition(f->name);
           return out;
         }});
}

}  // namespace zcloud
