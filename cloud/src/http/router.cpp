#include "http/router.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/crypto.h"
#include "domain/identity_tokens.h"
#include "http/mount.h"
#include "service.h"

namespace zcloud {

using nlohmann::json;

namespace {

thread_local std::chrono::steady_clock::time_point tlsStart;

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Percent-decoding of one path segment, so that an encoded "/" inside a document number stays
// within its segment.
std::string decodeSegment(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string rawPath(const httplib::Request& req) {
  const std::string& t = req.target.empty() ? req.path : req.target;
  return stripApiMount(t.substr(0, t.find('?')));
}

// Closes the connection of this request without an answer ("drop" fault). httplib does not expose
// the socket, so it is found among this process's descriptors by its two ports.
void dropConnection(const httplib::Request& req) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const int fd = std::atoi(e->d_name);
    if (fd <= 2) continue;
    sockaddr_in local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 || local.sin_family != AF_INET) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(d);
}

// The controls themselves never meet an injected fault, or a test could not clear it.
bool isTestControl(const std::string& path) {
  for (const char* p : {"/api/test/mailbox", "/api/test/clock", "/api/test/faults", "/api/test/site", "/api/test/reset",
                        "/api/test/users"})
    if (path == p) return true;
  return false;
}

// JSON unless the caller says it is something else: fetch sends a text body as text/plain when no
// type is set. File uploads (images, attachments) keep their raw bytes in the request.
bool isJsonBody(const httplib::Request& req) {
  const std::string type = req.get_header_value("Content-Type");
  return type.empty() || type.rfind("application/json", 0) == 0 || type.rfind("text/plain", 0) == 0;
}

bool validStoreId(const std::string& id) { return isValidRecordId(id); }

}  // namespace

void writeJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void Router::add(Route r) { routes_.push_back(std::move(r)); }

void Router::install(httplib::Server& server) {
  auto h = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  server.Get(".*", h);
  server.Post(".*", h);
  server.Put(".*", h);
  server.Patch(".*", h);
  server.Delete(".*", h);
  server.Options(".*", h);
  if (svc_.settings().logRequests) {
    // Method, path, status and time only: bodies (passwords, PINs, keys) and queries never reach the log.
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tlsStart).count();
      std::fprintf(stderr, "%s %s %d %.1fms\n", req.method.c_str(), req.path.c_str(), res.status, ms);
    });
  }
}

const Route* Router::match(const std::string& method, const std::string& path,
                           std::map<std::string, std::string>& params, bool& pathKnown) const {
  const auto segs = splitPath(path);
  pathKnown = false;
  for (const auto& r : routes_) {
    const auto pat = splitPath(r.pattern);
    if (pat.size() != segs.size()) continue;
    std::map<std::string, std::string> got;
    bool ok = true;
    for (size_t i = 0; i < pat.size() && ok; ++i) {
      if (!pat[i].empty() && pat[i][0] == ':')
        got[pat[i].substr(1)] = decodeSegment(segs[i]);
      else
        ok = pat[i] == segs[i];
    }
    if (!ok) continue;
    pathKnown = true;
    if (r.method == method) {
      params = std::move(got);
      return &r;
    }
  }
  return nullptr;
}

void Router::dispatch(const httplib::Request& req, httplib::Response& res) {
  tlsStart = std::chrono::steady_clock::now();
  const std::string origin = req.get_header_value("Origin");
  if (!origin.empty()) {
    if (!svc_.origins().allows(origin)) {
      writeJson(res, 403, ApiError::forbidden("Origem não autorizada.", "ORIGIN_NOT_ALLOWED").body());
      return;
    }
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
  }
  if (req.method == "OPTIONS") {
    res.set_header("Access-Control-Allow-Methods", kCorsAllowMethods);
    res.set_header("Access-Control-Allow-Headers", kCorsAllowHeaders);
    res.set_header("Access-Control-Max-Age", "600");
    res.status = 204;
    return;
  }

  const std::string path = rawPath(req);
  bool drop = false;
  if (svc_.settings().testMode && !isTestControl(path)) {
    if (auto f = svc_.faults().take(path)) {
      if (f->kind == Fault::Kind::Delay) {
        std::this_thread::sleep_for(std::chrono::milliseconds(f->delayMs));
      } else if (f->kind == Fault::Kind::Status) {
        writeJson(res, f->status,
                  ApiError{f->status, "UNAVAILABLE", "Serviço indisponível. Tente mais tarde.", std::nullopt}.body());
        return;
      } else {
        drop = true;
      }
    }
  }

  std::map<std::string, std::string> params;
  bool pathKnown = false;
  const Route* route = match(req.method, path, params, pathKnown);
  if (!route) {
    writeJson(res, pathKnown ? 405 : 404,
              pathKnown ? ApiError{405, "METHOD_NOT_ALLOWED", "Método não suportado.", std::nullopt}.body()
                        : ApiError::notFound("Endereço desconhecido.").body());
    return;
  }

  Ctx ctx{req, svc_, std::move(params), json::object(), std::nullopt, std::string()};
  if (!req.body.empty() && isJsonBody(req)) {
    ctx.body = json::parse(req.body, nullptr, false);
    if (ctx.body.is_discarded()) {
      writeJson(res, 400, ApiError::badRequest("O pedido não é JSON válido.", "BAD_JSON").body());
      return;
    }
  }

  bool replayed = false;
  Result<Reply> out = ApiError{};
  try {
    out = run(*route, ctx, req, replayed);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erro em %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
    out = ApiError{};
  }
  if (out) {
    if (replayed) res.set_header("Idempotent-Replayed", "true");
    if (!out->rawType.empty()) {
      res.status = out->status;
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content(out->raw, out->rawType);
    } else {
      writeJson(res, out->status, out->body);
    }
  } else {
    writeJson(res, out.error().status, out.error().body());
  }
  if (drop) dropConnection(req);
}

Result<Caller> Router::authenticate(const httplib::Request& req, AuthMode mode) {
  const std::string header = req.get_header_value("Authorization");
  const std::string bearer = "Bearer ";
  if (header.rfind(bearer, 0) != 0) return ApiError::unauthorized("Sessão em falta. Entre de novo.");
  auto ref = svc_.accounts().authenticate(header.substr(bearer.size()));
  if (!ref && svc_.settings().testMode)
    if (auto uid = testIdentityUid(svc_.accounts(), header.substr(bearer.size()))) ref = SessionRef{*uid, ""};
  if (!ref) return ApiError::unauthorized();
  auto user = svc_.accounts().byUid(ref->uid);
  if (!user) return ApiError::unauthorized();
  if (user->disabled) return ApiError::forbidden("Esta conta está desactivada.", "USER_DISABLED");
  Caller c{*user, ref->sessionId, ownerAccess(), false, true};
  if (auto m = svc_.tenants().membershipOf(user->uid)) {
    c.member = true;
    c.memberActive = m->active;
    c.access = m->access;
    c.user.tenantId = m->tenantId;
    if (!m->active) return ApiError::forbidden("O seu acesso foi retirado.", "ACCESS_REVOKED");
  }
  // Only the owner holds a company without a membership row: anyone else linked to it (a member
  // since removed) must not fall back to the owner's full access.
  if (!c.member && !c.user.tenantId.empty() && !svc_.tenants().isOwner(c.user.tenantId, c.user.uid))
    return ApiError::forbidden("O seu acesso foi retirado.", "ACCESS_REVOKED");
  if (mode == AuthMode::Tenant && c.user.tenantId.empty())
    return ApiError::forbidden("Crie primeiro a empresa.", "NO_TENANT");
  return c;
}

Result<Reply> Router::run(const Route& route, Ctx& ctx, const httplib::Request& req, bool& replayed) {
  // One lock for the whole request: checks and handler see one state, and the lock is not
  // fought over once per statement.
  std::unique_lock<std::recursive_mutex> lock;
  if (route.serialised) lock = svc_.db().lock();
  if (route.auth != AuthMode::Public) {
    auto caller = authenticate(req, route.auth);
    if (!caller) return caller.error();
    ctx.caller = std::move(caller.value());
    if (!ctx.caller->access.hasAny(route.perms)) return ApiError::forbidden("Não tem permissão para esta operação.");
  }
  if (route.storeScoped) {
    const Caller& c = *ctx.caller;
    const std::string wanted = req.get_header_value("X-Store-Id");
    if (!wanted.empty()) {
      if (!validStoreId(wanted) || !svc_.tenants().storeExists(c.user.tenantId, wanted) ||
          !c.access.mayUseStore(wanted))
        return ApiError::forbidden("Não tem acesso a esta loja.", "STORE_FORBIDDEN");
      ctx.storeId = wanted;
    } else if (c.access.storeIds) {
      if (c.access.storeIds->empty()) return ApiError::forbidden("Não tem acesso a nenhuma loja.", "STORE_FORBIDDEN");
      ctx.storeId = c.access.storeIds->front();
    } else {
      ctx.storeId = svc_.tenants().mainStore(c.user.tenantId).value_or("");
    }
  }

  const std::string key = req.get_header_value("Idempotency-Key");
  const bool keyed = route.idempotent && !key.empty();
  if (keyed && key.size() > 200) return ApiError::badRequest("Idempotency-Key demasiado longa.");
  if ((req.method == "GET" || !route.serialised) && !keyed) return route.handler(ctx);

  // A write runs in one transaction that commits only with a 2xx answer: a refused request leaves
  // nothing half-written, and the stored answer of its key is committed with the write itself.
  auto hold = svc_.db().lock();
  Transaction tx(svc_.db());
  const std::string scope = ctx.caller ? (ctx.tenantId().empty() ? ctx.me().user.uid : ctx.tenantId()) : "";
  const std::string path = rawPath(req);
  if (keyed) {
    if (auto prev = svc_.idempotency().find(scope, key)) {
      if (prev->method != req.method || prev->path != path)
        return ApiError{422, "IDEMPOTENCY_KEY_REUSED", "Esta chave já foi usada noutro pedido.", std::nullopt};
      json body = json::parse(prev->body, nullptr, false);
      Reply stored{prev->status, body.is_discarded() ? json::object() : body};
      if (!route.replay) {
        replayed = true;
        return stored;
      }
      auto again = route.replay(ctx, std::move(stored));
      if (!again || again->status < 200 || again->status >= 300) return again;
      replayed = true;
      tx.commit();
      return again;
    }
  }
  auto out = route.handler(ctx);
  if (!out || out->status < 200 || out->status >= 300) return out;
  if (keyed)
    svc_.idempotency().bind(scope, key,
                            {req.method, path, out->status, (route.keep ? route.keep(out->body) : out->body).dump()});
  tx.commit();
  return out;
}

}  // namespace zcloud
