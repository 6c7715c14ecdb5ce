#include "http/router.h"

#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "core/crypto.h"
#include "core/text.h"
#include "domain/identity_tokens.h"
#include "http/mount.h"
#include "http/server.h"

namespace zcloud {

using nlohmann::json;

namespace {

// What the checks before the body found, for the dispatcher that runs after the body is read (on
// the same thread, within the same request).
struct Pending {
  bool valid = false;
  const Route* route = nullptr;
  std::map<std::string, std::string> params;
  std::optional<Caller> caller;
  std::optional<Reach> reach;  // built once from the caller's access
  std::string storeId;
  bool drop = false;
};
thread_local Pending tlsPending;
// The checks already ran for this request (from its Expect: 100-continue) and let it through.
thread_local bool tlsGated = false;
thread_local std::chrono::steady_clock::time_point tlsStart;

std::chrono::steady_clock::time_point requestStart() {
  if (ConnectionState* c = currentConnection()) return c->requestStart;
  return tlsStart;
}

bool expectsBody(const std::string& m) { return m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE"; }

// Content-Length as digits only; nullopt when absent, -1 when malformed.
std::optional<long long> contentLength(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  const std::string v = req.get_header_value("Content-Length");
  if (v.empty() || v.size() > 15 || v.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(v);
}

// Whether bytes of a body are on their way that this request will not read.
bool bodyPending(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  auto len = contentLength(req);
  return len && *len != 0;
}

void closeAfterAnswer() {
  if (ConnectionState* c = currentConnection()) c->closeAfter = true;
}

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

bool isApiPath(const std::string& path) { return path == "/api" || path.rfind("/api/", 0) == 0; }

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

// Text a handler may take: well-formed UTF-8 without NUL (SQLite and the search folding end a
// text at a NUL, and a broken byte sequence cannot be answered back as JSON).
bool usableText(const std::string& s) { return s.find('\0') == std::string::npos && isValidUtf8(s); }

// Every query member (name and value) and every path segment of the request, decoded.
bool requestTextUsable(const httplib::Request& req, const std::map<std::string, std::string>& params) {
  for (const auto& [name, value] : req.params)
    if (!usableText(name) || !usableText(value)) return false;
  for (const auto& [name, value] : params)
    if (!usableText(value)) return false;
  return true;
}

void logFailure(const httplib::Request& req, const std::exception& e) {
  std::fprintf(stderr, "erro em %s %s: %s\n", escapeForLog(req.method).c_str(), escapeForLog(req.path).c_str(),
               escapeForLog(e.what()).c_str());
}

}  // namespace

// gzip when Accept-Encoding names it (or "*") with a weight above 0.
bool acceptsGzip(const std::string& header) {
  bool star = false;
  size_t at = 0;
  while (at <= header.size()) {
    size_t end = header.find(',', at);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(at, end - at);
    at = end + 1;
    const size_t semi = part.find(';');
    std::string name = trimText(part.substr(0, semi));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    bool refused = false;
    if (semi != std::string::npos) {
      std::string params = part.substr(semi + 1);
      params.erase(std::remove_if(params.begin(), params.end(), [](unsigned char c) { return std::isspace(c); }),
                   params.end());
      const size_t q = params.find("q=");
      if (q != std::string::npos) refused = std::strtod(params.c_str() + q + 2, nullptr) <= 0.0;
    }
    if (name == "gzip") return !refused;
    if (name == "*" && !refused) star = true;
  }
  return star;
}

// JSON answers of a kilobyte and more leave gzipped to a client that takes it (a list page is
// about a tenth as long). Fast compression: the answer is made for each request.
static void compressAnswer(const httplib::Request& req, httplib::Response& res) {
  constexpr size_t kSmallest = 1024;
  if (res.body.size() < kSmallest || res.has_header("Content-Encoding")) return;
  res.set_header("Vary", "Accept-Encoding");
  if (!acceptsGzip(req.get_header_value("Accept-Encoding"))) return;
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  std::string out(deflateBound(&zs, static_cast<uLong>(res.body.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(res.body.data());
  zs.avail_in = static_cast<uInt>(res.body.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&zs, Z_FINISH) == Z_STREAM_END;
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (!done) return;
  res.body = std::move(out);
  res.set_header("Content-Encoding", "gzip");
}

void writeJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

int jsonDepth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

ApiError refusalFor(const DbError& e) {
  switch (e.primary()) {
    case SQLITE_FULL:
      return ApiError("STORAGE_FULL");
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
      return ApiError("DATABASE_READ_ONLY");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ApiError("DATABASE_BUSY");
    case SQLITE_IOERR:
      return ApiError("UNAVAILABLE");
    default:
      return ApiError();
  }
}

void Router::add(Route r) { routes_.push_back(std::move(r)); }

size_t Router::largestBody() const {
  size_t most = kDefaultBodyMax;
  for (const auto& r : routes_) most = std::max(most, r.maxBody);
  return most;
}

void Router::install(httplib::Server& server) {
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (tlsGated) {
      tlsGated = false;
      return httplib::Server::HandlerResponse::Unhandled;
    }
    return gate(req, res);
  });
  // A client that asks before sending its body (curl does for large ones) is answered by the same
  // checks: a refusal goes out instead of "100 Continue", and the body is never sent.
  server.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    tlsGated = false;
    if (gate(req, res) == httplib::Server::HandlerResponse::Handled) return res.status;
    tlsGated = true;
    return 100;
  });
  auto h = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  // Streamed bodies: httplib hands these routes a reader instead of reading the body first.
  for (const auto& r : routes_) {
    if (!r.streamBody) continue;
    std::string pattern;
    for (const auto& seg : splitPath(r.pattern)) pattern += "/" + (seg[0] == ':' ? std::string("[^/]+") : seg);
    auto streamed = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      dispatch(req, res, &reader);
    };
    if (r.method == "PUT") server.Put(pattern, streamed);
    if (r.method == "POST") server.Post(pattern, streamed);
  }
  server.Get(".*", h);
  server.Post(".*", h);
  server.Put(".*", h);
  server.Patch(".*", h);
  server.Delete(".*", h);
  server.Options(".*", h);
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request& req, httplib::Response& res) { return httpError(req, res); }));
  server.set_payload_max_length(largestBody());
  const bool log = parts_.settings.logRequests;
  // Method, path, status and time only: bodies (passwords, PINs, keys) and queries never reach the
  // log, and control characters in them are escaped, so no request can write a line of its own.
  server.set_logger([log](const httplib::Request& req, const httplib::Response& res) {
    if (!log) return;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart()).count();
    std::fprintf(stderr, "%s %s %d %.1fms\n", escapeForLog(req.method).c_str(), escapeForLog(req.path).c_str(),
                 res.status, ms);
  });
}

// Refusals of the HTTP layer itself (a request httplib could not parse, a body that did not come,
// a payload over the server's cap) get the error body too.
httplib::Server::HandlerResponse Router::httpError(const httplib::Request& req, httplib::Response& res) {
  if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;  // ours already
  ConnectionState* conn = currentConnection();
  static const std::set<std::string> known{"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                           "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
  ApiError e;
  if (conn && conn->headersTooLarge)
    e = ApiError("HEADERS_TOO_LARGE");
  else if (conn && conn->timedOut)
    e = ApiError("REQUEST_TIMEOUT");
  else if (res.status == 400 && !req.method.empty() && !known.count(req.method))
    e = ApiError("METHOD_NOT_ALLOWED");
  else if (res.status == 413)
    e = ApiError("PAYLOAD_TOO_LARGE");
  else if (res.status == 414)
    e = ApiError("URI_TOO_LONG");
  else if (res.status == 415)
    e = ApiError("UNSUPPORTED_ENCODING");
  else if (res.status == 404)
    e = ApiError::notFound("Endereço desconhecido.");
  else if (res.status == 500)
    e = ApiError();
  else
    e = ApiError("BAD_REQUEST");
  const std::string origin = req.get_header_value("Origin");
  if (!origin.empty() && parts_.origins.allows(origin)) {
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
  }
  writeJson(res, e.status, e.body());
  closeAfterAnswer();
  return httplib::Server::HandlerResponse::Handled;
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

// Everything that can be decided from the request line and headers, before a byte of the body is
// read: a refusal here is answered at once and the body is never read (the connection closes).
httplib::Server::HandlerResponse Router::gate(const httplib::Request& req, httplib::Response& res) {
  using HR = httplib::Server::HandlerResponse;
  tlsPending = Pending{};
  tlsGated = false;
  tlsStart = std::chrono::steady_clock::now();
  auto refuse = [&](const ApiError& e) {
    writeJson(res, e.status, e.body());
    if (bodyPending(req)) {
      res.set_header("Connection", "close");
      closeAfterAnswer();
    }
    return HR::Handled;
  };

  const std::string origin = req.get_header_value("Origin");
  if (!origin.empty()) {
    if (!parts_.origins.allows(origin)) return refuse(ApiError("ORIGIN_NOT_ALLOWED"));
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
  }
  if (req.method == "OPTIONS") {
    res.set_header("Access-Control-Allow-Methods", kCorsAllowMethods);
    res.set_header("Access-Control-Allow-Headers", kCorsAllowHeaders);
    res.set_header("Access-Control-Max-Age", "600");
    res.status = 204;
    if (bodyPending(req)) closeAfterAnswer();
    return HR::Handled;
  }
  if (req.method != "GET" && !expectsBody(req.method)) return refuse(ApiError("METHOD_NOT_ALLOWED"));

  const std::string path = rawPath(req);
  // Public web pages (sign-up, terms, the page's e-mail screens) are served by their own handlers.
  // The page handlers see the decoded path: "/%61pi/..." is the API's, and answered here.
  if (req.method == "GET" && path.size() > 1 && !isApiPath(path) && !isApiPath(stripApiMount(req.path))) {
    // Not in the room kept for health and signed-in requests.
    if (ConnectionState* conn = currentConnection(); conn && conn->reserved) {
      closeAfterAnswer();
      return refuse(ApiError("TOO_MANY_CONNECTIONS"));
    }
    return HR::Unhandled;
  }
  bool drop = false;
  if (parts_.settings.testMode && !isTestControl(path)) {
    if (auto f = parts_.faults.take(path, req.method)) {
      if (f->kind == Fault::Kind::Delay) {
        std::this_thread::sleep_for(std::chrono::milliseconds(f->delayMs));
      } else if (f->kind == Fault::Kind::Status) {
        return refuse(ApiError::injected(f->status));
      } else {
        drop = true;
      }
    }
  }

  std::map<std::string, std::string> params;
  bool pathKnown = false;
  const Route* route = match(req.method, path, params, pathKnown);
  if (!route) return refuse(pathKnown ? ApiError("METHOD_NOT_ALLOWED") : ApiError::notFound("Endereço desconhecido."));
  if (!requestTextUsable(req, params))
    return refuse(
        ApiError(ErrorCode("INVALID_FIELD"), "O pedido tem texto inválido: um carácter nulo ou UTF-8 mal formado."));

  // The body's framing: a declared length only (no chunks, no compression), within the route's cap.
  if (req.has_header("Transfer-Encoding")) return refuse(ApiError("LENGTH_REQUIRED"));
  const std::string encoding = req.get_header_value("Content-Encoding");
  if (!encoding.empty() && encoding != "identity") return refuse(ApiError("UNSUPPORTED_ENCODING"));
  const auto length = contentLength(req);
  if (length && *length < 0) return refuse(ApiError::badRequest("Content-Length inválido."));
  if (!length && req.method != "GET" && req.method != "DELETE") return refuse(ApiError("LENGTH_REQUIRED"));
  // httplib does not read the body of a GET: it must not be taken for the next request.
  if (req.method == "GET" && bodyPending(req)) closeAfterAnswer();

  Pending p;
  p.route = route;
  p.params = std::move(params);
  p.drop = drop;
  try {
    const bool anonymous = route->auth == AuthMode::Optional && !req.has_header("Authorization");
    if (route->auth != AuthMode::Public && !anonymous) {
      auto caller = authenticate(req, route->auth);
      if (!caller) return refuse(caller.error());
      p.caller = std::move(caller.value());
      p.reach = Reach::of(p.caller->user.tenantId, p.caller->access);
      if (!p.reach->may(route->perms)) return refuse(ApiError::forbidden("Não tem permissão para esta operação."));
    }
    // The room kept beyond the connection cap: health and signed-in callers only.
    if (ConnectionState* conn = currentConnection(); conn && conn->reserved) {
      closeAfterAnswer();
      if (!p.caller && path != "/api/health") return refuse(ApiError("TOO_MANY_CONNECTIONS"));
      if (!HttpServer::holdKeptPlace()) return refuse(ApiError("TOO_MANY_CONNECTIONS"));
    }
    // The size only after the session: whoever has none learns nothing more than 401.
    const size_t cap = route->maxBody ? route->maxBody : kDefaultBodyMax;
    if (length && static_cast<unsigned long long>(*length) > cap) return refuse(ApiError("PAYLOAD_TOO_LARGE"));
    if (route->precheck)
      if (auto refusal = route->precheck(req, p.params, modules_)) return refuse(*refusal);
    if (route->storeScoped && p.caller) {
      auto store = storeScope(req, *p.reach);
      if (!store) return refuse(store.error());
      p.storeId = std::move(store.value());
    }
  } catch (const DbError& e) {
    logFailure(req, e);
    return refuse(refusalFor(e));
  } catch (const std::exception& e) {
    logFailure(req, e);
    return refuse(ApiError());
  }
  p.valid = true;
  tlsPending = std::move(p);
  HttpServer::startBody();
  return HR::Unhandled;
}

void Router::dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
  Pending p = std::move(tlsPending);
  tlsPending = Pending{};
  if (!p.valid) {
    writeJson(res, 500, ApiError().body());
    return;
  }
  ConnectionState* conn = currentConnection();
  if (conn) conn->phase = ConnectionState::Phase::InHandler;
  const Route& route = *p.route;

  Ctx ctx{req, modules_,          std::move(p.params), json::object(), std::move(p.caller), std::move(p.storeId),
          {},  std::move(p.reach)};
  bool bodyWhole = !reader;
  if (route.streamBody)
    ctx.readBody = [&](const std::function<bool(const char*, size_t)>& sink) {
      if (!reader) return req.body.empty() || sink(req.body.data(), req.body.size());
      // The body's own deadline holds while it is read.
      if (conn) conn->phase = ConnectionState::Phase::Body;
      bodyWhole = (*reader)([&](const char* data, size_t n) { return sink(data, n); });
      if (conn) conn->phase = ConnectionState::Phase::InHandler;
      return bodyWhole;
    };
  if (!req.body.empty() && !route.rawBody && !route.streamBody && isJsonBody(req)) {
    if (jsonDepth(req.body) > kMaxJsonDepth) {
      writeJson(res, 400, ApiError("JSON_TOO_DEEP").body());
      return;
    }
    ctx.body = json::parse(req.body, nullptr, false);
    if (ctx.body.is_discarded()) {
      writeJson(res, 400, ApiError::badRequest("O pedido não é JSON válido.", "BAD_JSON").body());
      return;
    }
  }

  bool replayed = false;
  Result<Reply> out = ApiError{};
  try {
    out = run(route, ctx, req, replayed);
  } catch (const DbError& e) {
    logFailure(req, e);
    out = refusalFor(e);
  } catch (const std::exception& e) {
    logFailure(req, e);
    out = ApiError{};
  }
  if (out) {
    if (replayed) res.set_header("Idempotent-Replayed", "true");
    if (!out->rawType.empty()) {
      res.status = out->status;
      res.set_header("X-Content-Type-Options", "nosniff");
      if (!out->disposition.empty()) res.set_header("Content-Disposition", out->disposition);
      if (out->stream) {
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(out->rawType, [produce = out->stream](size_t, httplib::DataSink& sink) {
          produce([&sink](const std::string& piece) { return sink.write(piece.data(), piece.size()); });
          sink.done();
          return true;
        });
      } else if (out->rawFile.empty()) {
        res.set_content(out->raw, out->rawType);
      } else {
        auto file = std::make_shared<std::ifstream>(out->rawFile, std::ios::binary);
        file->seekg(0, std::ios::end);
        const auto size = static_cast<size_t>(std::max<std::streamoff>(0, file->tellg()));
        res.set_content_provider(size, out->rawType, [file](size_t offset, size_t length, httplib::DataSink& sink) {
          char buf[64 * 1024];
          file->seekg(static_cast<std::streamoff>(offset));
          file->read(buf, static_cast<std::streamsize>(std::min(length, sizeof buf)));
          const auto got = file->gcount();
          if (got <= 0) return false;
          return sink.write(buf, static_cast<size_t>(got));
        });
      }
    } else {
      writeJson(res, out->status, out->body);
      compressAnswer(req, res);
    }
  } else {
    writeJson(res, out.error().status, out.error().body());
  }
  // What of a streamed body the handler left unread must not be taken for the next request.
  if (!bodyWhole) closeAfterAnswer();
  // "drop" fault: the write is committed, the answer never leaves.
  if (p.drop && conn) ::shutdown(conn->fd, SHUT_RDWR);
}

Result<std::string> Router::storeScope(const httplib::Request& req, const Reach& reach) {
  const std::string wanted = req.get_header_value("X-Store-Id");
  if (!wanted.empty()) {
    if (!validStoreId(wanted) || !parts_.tenants.storeExists(reach.tenantId(), wanted) || !reach.reachesStore(wanted))
      return ApiError::forbidden("Não tem acesso a esta loja.", "STORE_FORBIDDEN");
    return wanted;
  }
  if (reach.stores()) {
    if (reach.stores()->empty()) return ApiError::forbidden("Não tem acesso a nenhuma loja.", "STORE_FORBIDDEN");
    return reach.stores()->front();
  }
  return parts_.tenants.mainStore(reach.tenantId()).value_or("");
}

std::optional<ApiError> Router::readCallerAgain(const Route& route, Ctx& ctx, const httplib::Request& req) {
  if (!ctx.caller) return std::nullopt;
  auto caller = authenticate(req, route.auth);
  if (!caller) return caller.error();
  Reach reach = Reach::of(caller->user.tenantId, caller->access);
  if (!reach.may(route.perms)) return ApiError::forbidden("Não tem permissão para esta operação.");
  if (route.storeScoped) {
    auto store = storeScope(req, reach);
    if (!store) return store.error();
    ctx.storeId = std::move(store.value());
  }
  ctx.caller = std::move(caller.value());
  ctx.callerReach = std::move(reach);
  return std::nullopt;
}

Result<Caller> Router::authenticate(const httplib::Request& req, AuthMode mode) {
  const std::string header = req.get_header_value("Authorization");
  const std::string bearer = "Bearer ";
  if (header.rfind(bearer, 0) != 0) return ApiError::unauthorized("Sessão em falta. Entre de novo.");
  auto ref = parts_.accounts.authenticate(header.substr(bearer.size()));
  if (!ref && parts_.settings.testMode)
    if (auto uid = testIdentityUid(parts_.accounts, header.substr(bearer.size()))) ref = SessionRef{*uid, ""};
  if (!ref) return ApiError::unauthorized();
  auto user = parts_.accounts.byUid(ref->uid);
  if (!user) return ApiError::unauthorized();
  if (user->disabled) return ApiError::forbidden("Esta conta está desactivada.", "USER_DISABLED");
  Caller c{*user, ref->sessionId, ownerAccess(), false, true};
  if (auto m = parts_.tenants.membershipOf(user->uid)) {
    c.member = true;
    c.memberActive = m->active;
    c.access = m->access;
    c.user.tenantId = m->tenantId;
    if (!m->active) {
      // A deactivated member's sessions end here: switched on again, he signs in anew.
      parts_.accounts.endAllSessions(user->uid);
      return ApiError::forbidden("O seu acesso foi retirado.", "ACCESS_REVOKED");
    }
  }
  // Only the owner holds a company without a membership row: anyone else linked to it (a member
  // since removed) must not fall back to the owner's full access.
  if (!c.member && !c.user.tenantId.empty() && !parts_.tenants.isOwner(c.user.tenantId, c.user.uid))
    return ApiError::forbidden("O seu acesso foi retirado.", "ACCESS_REVOKED");
  if (mode == AuthMode::Tenant && c.user.tenantId.empty())
    return ApiError::forbidden("Crie primeiro a empresa.", "NO_TENANT");
  return c;
}

void Router::logActivity(const Route& route, const Ctx& ctx, const Reply& out) {
  if ((!route.activity && !out.activity) || out.again) return;
  auto note = out.activity ? out.activity : route.activity(ctx, out);
  if (!note) return;
  std::string tenantId = ctx.caller ? ctx.tenantId() : "";
  if (note->actorUid.empty() && ctx.caller) {
    note->actorUid = ctx.me().user.uid;
    const Caller& c = ctx.me();
    if (note->actorName.empty())
      note->actorName = !c.access.name.empty() ? c.access.name : !c.user.name.empty() ? c.user.name : c.user.email;
  }
  if (!note->actorUid.empty() && (tenantId.empty() || !ctx.caller)) {
    // A sign-in: the company is the person's.
    if (auto m = parts_.tenants.membershipOf(note->actorUid))
      tenantId = m->tenantId;
    else if (auto u = parts_.accounts.byUid(note->actorUid))
      tenantId = u->tenantId;
  }
  if (tenantId.empty()) return;
  // An entry is a store's only when the write names it (a document's, a till's, a station's): the
  // request's store header says where the caller works, not whose records changed.
  recordActivity(parts_.db, tenantId, *note, parts_.clock.nowIso());
}

Result<Reply> Router::run(const Route& route, Ctx& ctx, const httplib::Request& req, bool& replayed) {
  const std::string key = req.get_header_value("Idempotency-Key");
  const bool keyed = route.idempotent && !key.empty();
  if (keyed && key.size() > 200) return ApiError::badRequest("Idempotency-Key demasiado longa.");
  const std::string scope = ctx.caller ? (ctx.tenantId().empty() ? ctx.me().user.uid : ctx.tenantId()) : "";
  // The slow part first, holding no lock: a key already answered replays below without it.
  if (route.prepare && !(keyed && parts_.idempotency.find(scope, key)))
    if (auto refused = route.prepare(ctx)) return *refused;
  if (req.method == "GET") return route.handler(ctx);
  if (!route.serialised && !keyed) {
    // The handler commits its own steps: its entry follows in a transaction of its own.
    auto out = route.handler(ctx);
    if (out && out->status >= 200 && out->status < 300 && (route.activity || out->activity))
      parts_.db.write([&] { logActivity(route, ctx, *out); });
    return out;
  }

  if (beforeWrite_) beforeWrite_(ctx);
  // A write runs in one transaction that commits only with a 2xx answer: a refused request leaves
  // nothing half-written, and the stored answer of its key is committed with the write itself.
  // This transaction is the only holder of the write lock for the whole request.
  Transaction tx(parts_.db);
  // What the gate read of the caller (his membership, rights, stores, limits) may have changed
  // while the request waited for the lock: it is read again now, under the lock, and replays
  // pass the same checks.
  if (auto refused = readCallerAgain(route, ctx, req)) return *refused;
  const std::string path = rawPath(req);
  // One key, one request: the body is compared as JSON (without the fields a resend may add), a
  // form by its parts (a resend draws another boundary), anything else by its bytes.
  std::string digest;
  if (keyed) {
    if (req.is_multipart_form_data()) {
      std::string parts;
      for (const auto& [name, f] : req.files)
        for (const std::string* piece : {&name, &f.filename, &f.content_type, &f.content})
          parts += std::to_string(piece->size()) + ":" + *piece;
      digest = bytesDigest(parts);
    } else if (!route.rawBody && (req.body.empty() || isJsonBody(req))) {
      digest = jsonBodyDigest(route.method + " " + route.pattern, ctx.body);
    } else {
      digest = bytesDigest(req.body);
    }
  }
  if (keyed) {
    if (auto prev = parts_.idempotency.find(scope, key)) {
      if (prev->method != req.method || prev->path != path || (!prev->bodyDigest.empty() && prev->bodyDigest != digest))
        return ApiError(ErrorCode("IDEMPOTENCY_KEY_REUSED"));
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
  if (route.recheck)
    if (auto refused = route.recheck(ctx)) return *refused;
  auto out = route.handler(ctx);
  if (!out || out->status < 200 || out->status >= 300) return out;
  logActivity(route, ctx, *out);
  if (keyed)
    parts_.idempotency.bind(
        scope, key, {req.method, path, out->status, (route.keep ? route.keep(out->body) : out->body).dump(), digest});
  tx.commit();
  return out;
}

}  // namespace zcloud
