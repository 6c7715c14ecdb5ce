// Typed reading of the members of a request body (or of a query, as an object of texts). A
// member of the wrong JSON type, a text that is not UTF-8, or a body that is not an object is a
// refusal with code INVALID_FIELD, never a thrown exception. Absent and null members read as
// absent; what a handler does with an absent member (a default, its own refusal) is its choice.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/api_error.h"

namespace zcloud {

class Fields {
 public:
  explicit Fields(const nlohmann::json& body) : body_(body) {}

  // Texts are checked for UTF-8; they are handed back exactly as sent (no trimming).
  Result<std::optional<std::string>> optText(const char* key) const;
  // Absent: "".
  Result<std::string> text(const char* key) const;
  Result<std::optional<bool>> optBoolean(const char* key) const;
  // Absent: false.
  Result<bool> boolean(const char* key) const;
  Result<std::optional<int64_t>> optInteger(const char* key) const;
  // Any JSON number (integer or not); a text that looks like one is a wrong type.
  Result<std::optional<double>> optNumber(const char* key) const;
  // Absent: an empty object.
  Result<nlohmann::json> object(const char* key) const;
  // Absent: nullopt; every element must be a text.
  Result<std::optional<std::vector<std::string>>> optTextList(const char* key) const;

 private:
  // The member, nullptr when absent or null; an error when the body is not an object.
  Result<const nlohmann::json*> member(const char* key) const;
  const nlohmann::json& body_;
};

// The query of a request as an object of texts, for reading with Fields.
template <typename Params>
nlohmann::json queryObject(const Params& params) {
  nlohmann::json q = nlohmann::json::object();
  // A key given twice: the first value, as httplib's get_param_value answers it.
  for (const auto& [k, v] : params)
    if (!q.contains(k)) q[k] = v;
  return q;
}

}  // namespace zcloud
