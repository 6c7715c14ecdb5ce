/*
 * Carries a stored proposal from PENDING to its final state. The table in kinds() ties the name of
 * an action to its permissions, its refusal text and the function that runs it. Confirming loads
 * the caller's own proposal, checks state, deadline and permission, marks it RUNNING, runs the
 * function in an inner transaction and records DONE or FAILED. The answers are the stored action,
 * read again after a change in most paths, so a replay sees the same result as the first call.
 */
#include "ruxi/operations.h"

#include <functional>

#include "domain/document_rules.h"
#include "domain/money.h"

namespace zcloud::ruxi {

using nlohmann::json;

namespace {

using Run = std::function<Result<json>(const Tools&, const Asker&, const json& payload)>;

struct ActionKind {
  const char* name;
  std::vector<std::string> perms;
  const char* refusal;  // what the member may not do, after "Não tem permissão para "
  Run run;
};

json result(const std::string& text, const std::string& link, const std::string& changed) {
  return {{"text", text}, {"link", link}, {"invalidate", json::array({changed})}};
}

Result<json> createCustomer(const Tools& tools, const Asker& who, const json& payload) {
  auto c = ZUV_TRY(tools.customers.create(who.reach, payload));
  return result("Cliente «" + c.item.value("name", "") + "» criado.", "/app/clientes", "customers");
}

Result<json> issueDocument(const Tools& tools, const Asker& who, const json& payload) {
  auto draft = ZUV_TRY(readEmitRequest(payload));
  auto doc = ZUV_TRY(tools.sales.emit(who.reach, {who.tenantId(), who.storeId, who.name}, draft));
  const std::string number = doc.value("invoiceNumber", "");
  return result(docLabel(draft.type) + " " + number + " emitida.", "/app/documentos/" + uriComponent(number),
                "documents");
}

// Reads the whole product, replaces the price in that copy and sends it back, so the other fields
// keep the values just read. The proposal's baseUpdatedAt goes along to detect a change made in
// between; when it is empty, no base is passed.
Result<json> changePrice(const Tools& tools, const Asker& who, const json& payload) {
  const Reach& reach = who.reach;
  const ProductView view = ProductView::of(reach);
  const std::string id = payload.value("productId", "");
  auto current = ZUV_TRY(tools.products.get(reach, id, view));
  json body = current;
  body["price"] = payload.value("price", 0.0);
  const std::string base = payload.value("baseUpdatedAt", "");
  auto after = tools.products.update(reach, id, body, base.empty() ? std::nullopt : std::optional(base), view);
  if (!after) {
    // A conflict gets its own text, because the remedy is a new proposal; other errors pass
    // through as they are.
    if (after.error().code == "CONFLICT")
      return ApiError(ErrorCode("CONFLICT"), "O produto foi alterado depois da proposta. Peça de novo ao Ruxi.");
    return after.error();
  }
  return result("Preço de «" + after->value("name", "") + "» alterado para " + formatKz(after->value("price", 0.0)) +
                    " sem IVA.",
                "/app/produtos", "products");
}

// Built once and kept, so the pointers from kindOf and the references from actionPerms stay valid.
// An action without a row here has no permissions listed and confirm answers it with 404.
const std::vector<ActionKind>& kinds() {
  static const std::vector<ActionKind> all{
      {"criar_cliente", {"sell", "catalog", "credit"}, "criar clientes", createCustomer},
      {"emitir_documento", {"sell"}, "emitir documentos", issueDocument},
      {"editar_produto", {"catalog"}, "alterar produtos", changePrice},
  };
  return all;
}

const ActionKind* kindOf(const std::string& name) {
  for (const auto& k : kinds())
    if (k.name == name) return &k;
  return nullptr;
}

// The caller's own proposal, else 404 (another user's is not told apart from none).
Result<StoredAction> ownAction(Conversations& store, const Asker& who, const std::string& id) {
  auto a = store.action(id);
  if (!a || a->tenantId != who.tenantId() || a->uid != who.uid) return ApiError::notFound("Proposta não encontrada.");
  return *a;
}

}  // namespace

const std::vector<std::string>& actionPerms(const std::string& kind) {
  static const std::vector<std::string> none;
  const ActionKind* k = kindOf(kind);
  return k ? k->perms : none;
}

Result<json> Actions::current(const Asker& who, const std::string& id) const {
  const Tools& tools = tools_;
  Conversations store(tools.db, tools.clock);
  auto a = ZUV_TRY(ownAction(store, who, id));
  return store.actionJson(a);
}

Result<json> Actions::confirm(const Asker& who, const std::string& id) const {
  const Tools& tools = tools_;
  Conversations store(tools.db, tools.clock);
  auto a = ZUV_TRY(ownAction(store, who, id));
  // A repeated confirmation gets the stored state back, not an error.
  if (a.status != "PENDING") return store.actionJson(a);
  // The deadline itself already counts as expired. The copy in a was read before the transition,
  // so its status is set by hand for the answer.
  if (tools.clock.nowMs() >= a.expiresAtMs) {
    store.transition(id, "EXPIRED");
    a.status = "EXPIRED";
    return store.actionJson(a);
  }
  const ActionKind* kind = kindOf(a.kind);
  if (!kind) return ApiError::notFound("Proposta não encontrada.");
  if (!who.reach.may(kind->perms))
    return ApiError::forbidden(std::string("Não tem permissão para ") + kind->refusal + ".");
  // A refused transition means the proposal is no longer in the state read above; the answer is
  // whatever is stored now, and nothing runs.
  if (!store.transition(id, "RUNNING")) return current(who, id);

  Result<json> done = ApiError();
  {
    // What a failed operation wrote is undone; the proposal's own state is kept.
    Transaction step(tools.db);
    done = kind->run(tools, who, a.payload);
    if (done) step.commit();
  }
  // The inner transaction has ended by this point, so FAILED and its message are not undone
  // together with the operation's writes.
  if (done)
    store.finish(id, "DONE", *done, std::nullopt);
  else
    store.finish(id, "FAILED", nullptr, done.error().message);
  return current(who, id);
}

Result<json> Actions::cancel(const Asker& who, const std::string& id) const {
  const Tools& tools = tools_;
  Conversations store(tools.db, tools.clock);
  auto a = ZUV_TRY(ownAction(store, who, id));
  // Only a pending proposal moves, to EXPIRED once its deadline has passed and to CANCELLED before
  // it. One in another state is left alone and reported as it is.
  if (a.status == "PENDING") store.transition(id, tools.clock.nowMs() >= a.expiresAtMs ? "EXPIRED" : "CANCELLED");
  return current(who, id);
}

}  // namespace zcloud::ruxi
