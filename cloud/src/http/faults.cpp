/*
 * Turns JSON into a checked fault and keeps the list that requests draw from. Parsing touches no
 * shared state; adding, taking, listing and clearing all hold one mutex, so two requests cannot
 * spend the same count. Faults are tried in the order they were added.
 */
#include "http/faults.h"

#include "core/fields.h"

namespace zcloud {

Result<Fault> parseFault(const nlohmann::json& b) {
  Fault f;
  Fields in(b);
  auto prefix = ZUV_TRY(in.text("pathPrefix"));
  if (prefix.rfind("/api/", 0) != 0) return ApiError::badRequest("pathPrefix tem de começar por /api/.");
  f.pathPrefix = prefix;
  auto method = ZUV_TRY(in.optText("method"));
  if (method) {
    if (*method != "GET" && *method != "POST" && *method != "PUT" && *method != "PATCH" && *method != "DELETE")
      return ApiError::badRequest("method tem de ser GET, POST, PUT, PATCH ou DELETE.");
    f.method = *method;
  }
  auto kind = ZUV_TRY(in.text("kind"));
  if (kind == "delay")
    f.kind = Fault::Kind::Delay;
  else if (kind == "status")
    f.kind = Fault::Kind::Status;
  else if (kind == "drop")
    f.kind = Fault::Kind::Drop;
  else
    return ApiError::badRequest("kind tem de ser delay, status ou drop.");
  auto status = ZUV_TRY(in.optInteger("status"));
  if (status) {
    if (*status < 100 || *status > 599) return ApiError::badRequest("status inválido.");
    f.status = static_cast<int>(*status);
  }
  // Without a status the default 503 stands and passes. A 404 clears the range check above but is
  // refused here for a status fault; delay and drop faults skip this test.
  if (f.kind == Fault::Kind::Status && !(f.status >= 500 && f.status <= 599) && f.status != 408 && f.status != 429)
    return ApiError::badRequest("status tem de ser 5xx, 408 ou 429.");
  auto delay = ZUV_TRY(in.optInteger("delayMs"));
  if (delay) {
    if (*delay < 0 || *delay > 120000) return ApiError::badRequest("delayMs inválido.");
    f.delayMs = static_cast<int>(*delay);
  }
  auto count = ZUV_TRY(in.optInteger("count"));
  if (count) {
    if (*count < 1 || *count > 1000000) return ApiError::badRequest("count inválido.");
    f.count = static_cast<int>(*count);
  }
  return f;
}

void Faults::add(Fault f) {
  std::lock_guard lk(mutex_);
  faults_.push_back(std::move(f));
}

void Faults::clear() {
  std::lock_guard lk(mutex_);
  faults_.clear();
}

std::optional<Fault> Faults::take(const std::string& path, const std::string& method) {
  std::lock_guard lk(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // A plain text prefix, not whole segments: "/api/sale" also matches "/api/sales".
    if (path.rfind(it->pathPrefix, 0) != 0) continue;
    if (!it->method.empty() && it->method != method) continue;
    // Copied before the erase below destroys the element; the copy still has the count from before
    // this use.
    Fault f = *it;
    // A count of 2 drops to 1 and stays; the next match makes it 0 and removes it.
    if (it->count && --*it->count <= 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

nlohmann::json Faults::pending() {
  std::lock_guard lk(mutex_);
  nlohmann::json out = nlohmann::json::array();
  for (const Fault& f : faults_) {
    // Indexed by the enum's value, so the order must follow Fault::Kind.
    static const char* const kKinds[] = {"delay", "status", "drop"};
    nlohmann::json one = {{"pathPrefix", f.pathPrefix}, {"kind", kKinds[static_cast<int>(f.kind)]}};
    if (!f.method.empty()) one["method"] = f.method;
    if (f.count) one["count"] = *f.count;
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace zcloud
