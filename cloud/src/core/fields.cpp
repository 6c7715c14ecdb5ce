/*
 * Turns members of a JSON object into typed values, or into a refusal in Portuguese that names the
 * field. Each reader goes through member first, which settles a body that is not an object and a
 * member that is absent or null, leaving the reader to check the type. Nothing is converted from
 * text: "1" is refused where a number is wanted.
 */
#include "core/fields.h"

#include "core/text.h"

namespace zcloud {

using nlohmann::json;

static ApiError wrongType(const char* key, const char* what) {
  return ApiError::badRequest(std::string("O campo «") + key + "» tem de ser " + what + ".", "INVALID_FIELD");
}

// The pointer looks into the body, which Fields holds by reference, so it is good only while that
// body lives unchanged. Without the object check, a body such as [1] would read as having every
// member absent, since find answers end() for it.
Result<const json*> Fields::member(const char* key) const {
  if (!body_.is_object()) return ApiError::badRequest("O pedido tem de ser um objecto JSON.", "INVALID_FIELD");
  auto it = body_.find(key);
  if (it == body_.end() || it->is_null()) return static_cast<const json*>(nullptr);
  return &*it;
}

Result<std::optional<std::string>> Fields::optText(const char* key) const {
  auto m = ZUV_TRY(member(key));
  if (!m) return std::optional<std::string>();
  if (!m->is_string()) return wrongType(key, "um texto");
  const auto& s = m->get_ref<const std::string&>();
  if (!isValidUtf8(s))
    return ApiError::badRequest(std::string("O campo «") + key + "» não é texto UTF-8 válido.", "INVALID_FIELD");
  return std::optional<std::string>(s);
}

// An absent member and an empty text look the same here; optText tells them apart.
Result<std::string> Fields::text(const char* key) const {
  auto t = ZUV_TRY(optText(key));
  return t.value_or("");
}

Result<std::optional<bool>> Fields::optBoolean(const char* key) const {
  auto m = ZUV_TRY(member(key));
  if (!m) return std::optional<bool>();
  if (!m->is_boolean()) return wrongType(key, "true ou false");
  return std::optional<bool>(m->get<bool>());
}

Result<bool> Fields::boolean(const char* key) const {
  auto b = ZUV_TRY(optBoolean(key));
  return b.value_or(false);
}

Result<std::optional<int64_t>> Fields::optInteger(const char* key) const {
  auto m = ZUV_TRY(member(key));
  if (!m) return std::optional<int64_t>();
  // Unsigned values past INT64_MAX are not integers this service can hold.
  if (!m->is_number_integer() || (m->is_number_unsigned() && m->get<uint64_t>() > INT64_MAX))
    return wrongType(key, "um número inteiro");
  // is_number_integer also holds for unsigned values, so without the limit above
  // 9223372036854775808 would come out negative here. 5.0 is a floating value and is refused.
  return std::optional<int64_t>(m->get<int64_t>());
}

Result<std::optional<double>> Fields::optNumber(const char* key) const {
  auto m = ZUV_TRY(member(key));
  if (!m) return std::optional<double>();
  if (!m->is_number()) return wrongType(key, "um número");
  return std::optional<double>(m->get<double>());
}

Result<json> Fields::object(const char* key) const {
  auto m = ZUV_TRY(member(key));
  if (!m) return json::object();
  if (!m->is_object()) return wrongType(key, "um objecto");
  return *m;
}

Result<std::optional<std::vector<std::string>>> Fields::optTextList(const char* key) const {
  auto m = ZUV_TRY(member(key));
  if (!m) return std::optional<std::vector<std::string>>();
  if (!m->is_array()) return wrongType(key, "uma lista de textos");
  std::vector<std::string> out;
  // One bad element refuses the whole list, null included. An empty array gives an empty list, not
  // nullopt.
  for (const auto& v : *m) {
    if (!v.is_string()) return wrongType(key, "uma lista de textos");
    if (!isValidUtf8(v.get_ref<const std::string&>()))
      return ApiError::badRequest(std::string("O campo «") + key + "» não é texto UTF-8 válido.", "INVALID_FIELD");
    out.push_back(v.get<std::string>());
  }
  return std::optional<std::vector<std::string>>(std::move(out));
}

}  // namespace zcloud
