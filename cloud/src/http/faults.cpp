#include "http/faults.h"

namespace zcloud {

Result<Fault> parseFault(const nlohmann::json& b) {
  Fault f;
  if (!b.is_object() || !b.contains("pathPrefix") || !b["pathPrefix"].is_string() ||
      b["pathPrefix"].get<std::string>().rfind("/api/", 0) != 0)
    return ApiError::badRequest("pathPrefix tem de começar por /api/.");
  f.pathPrefix = b["pathPrefix"];
  const std::string kind = b.value("kind", "");
  if (kind == "delay")
    f.kind = Fault::Kind::Delay;
  else if (kind == "status")
    f.kind = Fault::Kind::Status;
  else if (kind == "drop")
    f.kind = Fault::Kind::Drop;
  else
    return ApiError::badRequest("kind tem de ser delay, status ou drop.");
  if (b.contains("status")) {
    if (!b["status"].is_number_integer()) return ApiError::badRequest("status inválido.");
    f.status = b["status"];
  }
  if (f.kind == Fault::Kind::Status && !(f.status >= 500 && f.status <= 599) && f.status != 408 && f.status != 429)
    return ApiError::badRequest("status tem de ser 5xx, 408 ou 429.");
  if (b.contains("delayMs")) {
    if (!b["delayMs"].is_number_integer() || b["delayMs"].get<int>() < 0 || b["delayMs"].get<int>() > 120000)
      return ApiError::badRequest("delayMs inválido.");
    f.delayMs = b["delayMs"];
  }
  if (b.contains("count") && !b["count"].is_null()) {
    if (!b["count"].is_number_integer() || b["count"].get<int>() < 1) return ApiError::badRequest("count inválido.");
    f.count = b["count"].get<int>();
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

std::optional<Fault> Faults::take(const std::string& path) {
  std::lock_guard lk(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (path.rfind(it->pathPrefix, 0) != 0) continue;
    Fault f = *it;
    if (it->count && --*it->count <= 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

}  // namespace zcloud
