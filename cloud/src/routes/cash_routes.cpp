// Cash sessions: the current till of a station (or of the store in use), opening, movements,
// closing with the declared counts, the recount of an automatically closed till and the list.
// The till actions need `cash`; the counter reads the current till with `sell` too. A station or
// a session of a store the caller may not use is refused or answered as absent.
#include <algorithm>
#include <cctype>

#include "core/fields.h"
#include "core/text.h"
#include "domain/cash.h"
#include "routes/routes.h"
#include "routes/modules.h"

namespace zcloud {

using nlohmann::json;

namespace {

const std::vector<std::string> kTill{"cash"};
const std::vector<std::string> kCounter{"sell", "cash"};
const std::vector<std::string> kTillReaders{"cash", "reports", "activity"};
constexpr size_t kReasonMax = 200;
constexpr size_t kNotesMax = 500;

ApiError sessionNotFound() { return ApiError::notFound("Caixa não encontrada."); }
ApiError badValue(std::string text) { return ApiError(ErrorCode("INVALID_VALUE"), std::move(text)); }

// The till a request names: a station of the company within the caller's stores, or the store
// in use when no station is named.
// A till opens only in an open store.
Result<Till> tillOf(Ctx& ctx, const std::string& postoId, bool opening) {
  const ApiError closed = ApiError(ErrorCode("STORE_CLOSED"), "Esta loja está fechada: não se abrem caixas nela.");
  if (postoId.empty()) {
    if (opening && !ctx.storeId.empty() && !ctx.mods.tenants.storeOpen(ctx.reach(), ctx.storeId)) return closed;
    return Till{ctx.storeId, ""};
  }
  auto p = ZUV_TRY(ctx.mods.stations.reachedPosto(ctx.reach(), postoId));
  if (opening && !p.active) return ApiError::forbidden("Este posto foi desactivado.");
  if (opening && !p.storeActive) return closed;
  return Till{p.storeId, p.id};
}

// A session of a store the caller may not use is answered as absent.
Result<json> reachableSession(Ctx& ctx, const std::string& id) {
  auto s = ctx.mods.cash.get(ctx.reach(), id);
  if (!s) return sessionNotFound();
  return *s;
}

Reply sessionReply(json session, int status = 200) { return Reply{status, {{"session", std::move(session)}}}; }

// A replay answers the session as it stands now (later sales, movements, its closing), never the
// copy of the first answer, and only to a caller who may reach it.
Result<Reply> replaySession(Ctx& ctx, Reply stored) {
  auto s = ZUV_TRY(reachableSession(ctx, stored.body.value(json::json_pointer("/session/id"), std::string())));
  return sessionReply(s, stored.status);
}

// A time stamped by the client (ISO 8601, UTC), kept as sent once it reads as one.
Result<std::string> clientTime(const json& body, const char* key) {
  auto t = ZUV_TRY(Fields(body).text(key));
  if (t.empty()) return std::string();
  auto ms = msFromIso(t);
  if (!ms) return badValue(std::string("«") + key + "» não é uma data válida.");
  return isoFromMs(*ms);
}

// A free text of at most maxChars characters, trimmed; line breaks allowed, no other controls.
Result<std::string> freeText(const json& body, const char* key, size_t maxChars, const std::string& label) {
  auto t = ZUV_TRY(Fields(body).text(key));
  std::string s = trimText(t);
  if (utf8Length(s) > maxChars)
    return badValue(label + " pode ter no máximo " + std::to_string(maxChars) + " caracteres.");
  std::string probe = s;
  std::replace_if(
      probe.begin(), probe.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  if (hasControlChars(probe)) return badValue(label + " tem caracteres de controlo.");
  return s;
}

Result<Reply> current(Ctx& ctx) {
  auto till = ZUV_TRY(tillOf(ctx, ctx.query("postoId"), false));
  auto session = ctx.mods.cash.current(ctx.reach(), till);
  const auto s = ctx.mods.stock.settings(ctx.reach());
  return Reply{200,
               {{"session", session ? *session : json(nullptr)},
                {"offlineQueue", s.offlineQueue},
                {"allowNegative", s.allowNegative}}};
}

Result<Reply> open(Ctx& ctx) {
  Fields f(ctx.body);
  auto id = ZUV_TRY(clientId(ctx.body, "cs"));
  auto postoId = ZUV_TRY(f.text("postoId"));
  auto openingFloat = ZUV_TRY(cashAmount(ctx.body, "openingFloat", "O fundo de maneio"));
  auto openedAtClient = ZUV_TRY(clientTime(ctx.body, "openedAtClient"));
  auto till = ZUV_TRY(tillOf(ctx, postoId, true));
  CashOpen req{id, till, openingFloat.value_or(0), openedAtClient, ctx.me().user.uid, personName(ctx.me())};
  auto opened = ZUV_TRY(ctx.mods.cash.open(ctx.reach(), req));
  Reply out = sessionReply(opened.session, opened.replayed ? 200 : 201);
  out.again = opened.replayed;
  return out;
}

Result<Reply> movement(Ctx& ctx) {
  auto session = ZUV_TRY(reachableSession(ctx, ctx.params["id"]));
  auto id = ZUV_TRY(clientId(ctx.body, "mv"));
  auto rawType = ZUV_TRY(Fields(ctx.body).text("type"));
  std::string type = trimText(rawType);
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  if (type != "entrada" && type != "sangria")
    return badValue("Tipo de movimento desconhecido: use entrada ou sangria.");
  auto amount = ZUV_TRY(cashAmount(ctx.body, "amount", "O valor"));
  if (!amount || *amount == 0) return badValue("Indique o valor e o motivo.");
  auto reason = ZUV_TRY(freeText(ctx.body, "reason", kReasonMax, "O motivo"));
  if (utf8Length(reason) < 2) return badValue("Indique o valor e o motivo.");
  bool known = false;
  for (const auto& m : session.value("movements", json::array())) known = known || m.value("id", "") == id;
  auto out = ZUV_TRY(
      ctx.mods.cash.addMovement(ctx.reach(), ctx.params["id"], {id, type, *amount, reason, personName(ctx.me())}));
  Reply reply = sessionReply(out);
  reply.again = known;
  return reply;
}

Result<Reply> close(Ctx& ctx) {
  auto session = ZUV_TRY(reachableSession(ctx, ctx.params["id"]));
  auto declared = ZUV_TRY(declaredCounts(ctx.body, "declared"));
  auto notes = ZUV_TRY(freeText(ctx.body, "notes", kNotesMax, "As notas"));
  auto closedAtClient = ZUV_TRY(clientTime(ctx.body, "closedAtClient"));
  auto out = ZUV_TRY(
      ctx.mods.cash.close(ctx.reach(), ctx.params["id"], {declared, notes, closedAtClient, personName(ctx.me())}));
  Reply reply = sessionReply(out);
  reply.again = session.value("status", "") == "CLOSED";
  return reply;
}

Result<Reply> recount(Ctx& ctx) {
  ZUV_TRY(reachableSession(ctx, ctx.params["id"]));
  auto declared = ZUV_TRY(declaredCounts(ctx.body, "declared"));
  auto out = ZUV_TRY(ctx.mods.cash.recount(ctx.reach(), ctx.params["id"], declared, personName(ctx.me())));
  return sessionReply(out);
}

// The log's entry of a till: where it is, and the amount of an opening or a movement.
ActivityFn tillNote(const char* action, const char* summary) {
  return [action, summary](const Ctx& ctx, const Reply& out) -> std::optional<ActivityNote> {
    const json& s = out.body.value("session", json::object());
    ActivityNote n;
    n.kind = "cash";
    n.action = action;
    n.summary = summary;
    if (s.is_object()) {
      n.storeId = s.value("storeId", "");
      if (s.contains("postoId") && s["postoId"].is_string()) n.postoId = s["postoId"].get<std::string>();
    }
    const std::string a = action;
    if (a == "cash.open") {
      n.amount = s.value("openingFloat", 0.0);
      n.occurredAt = s.value("openedAtClient", "");
    } else if (a == "cash.close") {
      n.occurredAt = s.value("closedAtClient", "");
    } else if (a == "cash.movement") {
      // The movement as stored, found by its client id (the newest when the service made the id).
      const std::string id = ctx.body.contains("id") && ctx.body["id"].is_string() ? ctx.body["id"].get<std::string>()
                                                                                   : "";
      const json moves = s.value("movements", json::array());
      for (size_t i = 0; i < moves.size(); ++i) {
        const json& m = moves[i];
        if (id.empty() ? i + 1 != moves.size() : m.value("id", "") != id) continue;
        const bool withdrawal = m.value("type", "") == "sangria";
        n.action = withdrawal ? "cash.sangria" : "cash.entrada";
        n.summary = std::string(withdrawal ? "Sangria: " : "Entrada: ") + m.value("reason", "");
        n.amount = (withdrawal ? -1 : 1) * m.value("amount", 0.0);
      }
    }
    return n;
  };
}

}  // namespace

void addCashRoutes(Router& r) {
  r.add({.method = "GET",
         .pattern = "/api/cash/current",
         .auth = AuthMode::Tenant,
         .perms = kCounter,
         .storeScoped = true,
         .handler = current});
  r.add({.method = "GET",
         .pattern = "/api/cash",
         .auth = AuthMode::Tenant,
         .perms = kTillReaders,
         .handler = [](Ctx& ctx) -> Result<Reply> {
           auto page = parsePage(ctx.query("page"), ctx.query("pageSize"), 40, 200);
           return Reply{200, ctx.mods.cash.list(ctx.reach(), page)};
         }});
  r.add({.method = "POST",
         .pattern = "/api/cash/open",
         .auth = AuthMode::Tenant,
         .perms = kTill,
         .storeScoped = true,
         .idempotent = true,
         .handler = open,
         .replay = replaySession,
         .activity = tillNote("cash.open", "Abriu a caixa")});
  r.add({.method = "POST",
         .pattern = "/api/cash/:id/movements",
         .auth = AuthMode::Tenant,
         .perms = kTill,
         .idempotent = true,
         .handler = movement,
         // A till whose day ended is flagged closed before the movement is judged, and stays so.
         .prepare = [](Ctx& ctx) -> std::optional<ApiError> {
           ctx.mods.cash.closeIfDayEnded(ctx.tenantId(), ctx.params["id"]);
           return std::nullopt;
         },
         .replay = replaySession,
         .activity = tillNote("cash.movement", "")});
  r.add({.method = "POST",
         .pattern = "/api/cash/:id/close",
         .auth = AuthMode::Tenant,
         .perms = kTill,
         .idempotent = true,
         .handler = close,
         .replay = replaySession,
         .activity = tillNote("cash.close", "Fechou a caixa")});
  r.add({.method = "POST",
         .pattern = "/api/cash/:id/recount",
         .auth = AuthMode::Tenant,
         .perms = {"reports"},
         .idempotent = true,
         .handler = recount,
         .replay = replaySession,
         .activity = tillNote("cash.recount", "Corrigiu a contagem de uma caixa fechada automaticamente")});
}

}  // namespace zcloud
