// The route table and the request pipeline every endpoint shares. Before the body is read: CORS,
// injected faults, the route, the body's framing and size (per route), the session, the permission
// check and the store scope, so a request that is refused is never read. Then: the body (JSON with
// a depth cap), the write transaction with idempotency, the error body and the log line. Handlers
// only see a checked context and return a reply or a refusal.
#pragma once
#include <httplib.h>

#include <any>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/db.h"
#include "core/settings.h"
#include "domain/access.h"
#include "domain/accounts.h"
#include "domain/activity.h"
#include "domain/idempotency.h"
#include "domain/reach.h"
#include "domain/tenants.h"
#include "http/cors.h"
#include "http/faults.h"

namespace zcloud {

struct Modules;  // routes/modules.h: what handlers work with

struct Reply {
  int status = 200;
  nlohmann::json body = nlohmann::json::object();
  std::string rawType;  // non-empty: raw holds the answer (an image), not body
  std::string raw;
  std::string rawFile;      // with rawType: the answer is this file's bytes, sent from disk in pieces
  std::string disposition;  // Content-Disposition of a raw answer, when set
  // With rawType: the answer is written by this function as it is produced, each piece sent at
  // once in a chunk of its own (an event stream). `send` answers false once the client is gone.
  std::function<void(const std::function<bool(const std::string& piece)>& send)> stream;
  // The answer of a write already done (a known client id or key): nothing new to log.
  bool again = false;
  // The activity log's entry as the handler made it (a sign-in, which knows who only once done);
  // it takes the place of the route's.
  std::optional<ActivityNote> activity;
};

// The signed-in caller, resolved from the bearer token; never from the request body.
struct Caller {
  User user;
  std::string sessionId;
  Access access;
  bool member = false;
  bool memberActive = true;
};

struct Ctx {
  const httplib::Request& req;
  Modules& mods;
  std::map<std::string, std::string> params;  // ":name" segments of the pattern
  nlohmann::json body = nlohmann::json::object();
  std::optional<Caller> caller;
  std::string storeId;  // store-scoped routes: the checked X-Store-Id, or the caller's default store
  // Routes with streamBody: hands the body's pieces to the sink as they arrive; false when it did
  // not come whole (the sink's own false stops it too). Elsewhere empty.
  std::function<bool(const std::function<bool(const char*, size_t)>& sink)> readBody;
  // What the signed-in caller reaches, built once by the router from the caller's access.
  std::optional<Reach> callerReach;
  // What the route's `prepare` made for its handler (a hash, a file built); empty without one.
  std::any prepared;

  const Caller& me() const { return *caller; }
  const Reach& reach() const { return *callerReach; }
  const std::string& tenantId() const { return caller->user.tenantId; }
  std::string query(const std::string& key) const { return req.has_param(key) ? req.get_param_value(key) : ""; }
  std::string header(const std::string& key) const { return req.get_header_value(key); }
};

using Handler = std::function<Result<Reply>(Ctx&)>;

enum class AuthMode {
  Public,    // no session needed
  Session,   // a valid id token
  Tenant,    // a valid id token of a user who belongs to a company
  Optional,  // no session needed; a token that is sent must be valid, and gives the caller
};

struct Route {
  std::string method;
  std::string pattern;  // "/api/things/:id"
  AuthMode auth = AuthMode::Session;
  std::vector<std::string> perms;  // any one of them; empty: every signed-in user
  bool storeScoped = false;        // X-Store-Id checked against the caller's stores
  bool idempotent = false;         // honours Idempotency-Key
  // A write (not GET) runs in the request's transaction: BEGIN IMMEDIATE before the handler,
  // committed only with a 2xx answer (and its Idempotency-Key answer). false: the handler runs
  // outside any transaction and opens short ones itself (Db::write, Transaction), e.g. to hash a
  // password outside every transaction. GET routes never take the write lock.
  bool serialised = true;
  Handler handler;
  // Slow work a write needs before its statements (hashing a secret, building a file): runs before
  // the request's transaction and outside every other one, and leaves its result in Ctx::prepared.
  // A refusal answers at once. Skipped when the Idempotency-Key already has an answer (a replay).
  std::function<std::optional<ApiError>(Ctx&)> prepare;
  // Inside the write transaction, after the caller was read again: judges what `prepare` worked
  // out against the facts as they are now (the caller's reach, the company's settings), and
  // refuses, or brings it up to date, before the handler writes. Skipped on a replay.
  std::function<std::optional<ApiError>(Ctx&)> recheck;
  // The largest body accepted (Content-Length), 0: kDefaultBodyMax. Upload routes declare theirs.
  size_t maxBody = 0;
  // The body is bytes (a file), never parsed as JSON whatever its type says.
  bool rawBody = false;
  // The body is not read before the handler, which takes it in pieces through Ctx::readBody, so
  // a large upload never sits in memory (PUT and POST; implies rawBody).
  bool streamBody = false;
  // Checks before the body is read, after the session and the size (a public upload address is
  // checked here, so that nobody streams a large body at an address that is not valid).
  std::function<std::optional<ApiError>(const httplib::Request&, const std::map<std::string, std::string>& params,
                                        Modules& mods)>
      precheck;
  // Idempotent routes: what of a 2xx answer is stored for replays (absent: all of it; a secret
  // must never be stored), and how a replay answers from it (absent: as stored). A replay passes
  // the checks a read would: `replay` refuses a record the caller may not reach.
  std::function<nlohmann::json(const nlohmann::json&)> keep;
  std::function<Result<Reply>(Ctx&, Reply stored)> replay;
  // The activity log's entry of a 2xx answer (none: nothing to log), written in the request's
  // transaction with the write; a replay logs nothing. The router fills in the caller and the time
  // when the entry leaves them empty.
  std::function<std::optional<ActivityNote>(const Ctx&, const Reply&)> activity;
};

inline constexpr size_t kDefaultBodyMax = 64 * 1024;
inline constexpr int kMaxJsonDepth = 32;

// What the pipeline itself works with: the settings, sessions and memberships, the stores a
// caller may name, the request's transaction with its stored answer and log entry, injected faults
// and the allowed origins.
struct RouterParts {
  const Settings& settings;
  Db& db;
  Clock& clock;
  Accounts& accounts;
  Tenants& tenants;
  Idempotency& idempotency;
  Faults& faults;
  const OriginPolicy& origins;
};

class Router {
 public:
  // `modules` is what every handler gets in its Ctx.
  Router(RouterParts parts, Modules& modules) : parts_(parts), modules_(modules) {}
  void add(Route r);
  // Registers the checks and the dispatcher for every method on the server.
  void install(httplib::Server& server);
  // The largest body any route accepts (the server's own cap, behind the per-route ones).
  size_t largestBody() const;
  // The table as registered, for checks that walk every route.
  const std::vector<Route>& routes() const { return routes_; }
  // Test seam: called with the request after its `prepare`, before it waits for the write lock,
  // so a test can commit a change in that gap. Set before requests are sent.
  void setBeforeWrite(std::function<void(const Ctx&)> hook) { beforeWrite_ = std::move(hook); }

 private:
  httplib::Server::HandlerResponse gate(const httplib::Request& req, httplib::Response& res);
  void dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader = nullptr);
  httplib::Server::HandlerResponse httpError(const httplib::Request& req, httplib::Response& res);
  Result<Reply> run(const Route& route, Ctx& ctx, const httplib::Request& req, bool& replayed);
  void logActivity(const Route& route, const Ctx& ctx, const Reply& out);
  Result<Caller> authenticate(const httplib::Request& req, AuthMode mode);
  // The store a store-scoped request works in, for this reach: X-Store-Id when it names one the
  // reach holds, else the caller's first store (the main store for whoever holds every one).
  Result<std::string> storeScope(const httplib::Request& req, const Reach& reach);
  // Inside the write transaction: the caller, his reach and his store read again, refused as a
  // fresh request would be when they changed while the request waited.
  std::optional<ApiError> readCallerAgain(const Route& route, Ctx& ctx, const httplib::Request& req);
  const Route* match(const std::string& method, const std::string& path, std::map<std::string, std::string>& params,
                     bool& pathKnown) const;

  RouterParts parts_;
  Modules& modules_;
  std::vector<Route> routes_;
  std::function<void(const Ctx&)> beforeWrite_;
};

// Answers with the JSON body and status.
void writeJson(httplib::Response& res, int status, const nlohmann::json& body);
// The deepest nesting of arrays and objects in a JSON text (without parsing it).
int jsonDepth(const std::string& text);
// Whether an Accept-Encoding header takes gzip (by name or "*", with a weight above 0).
bool acceptsGzip(const std::string& header);
// The refusal a failed database call answers: 507 STORAGE_FULL, 503 DATABASE_READ_ONLY, ...
ApiError refusalFor(const DbError& e);

}  // namespace zcloud
