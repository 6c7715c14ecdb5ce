// The refusal every handler may answer: status, closed-set code and the Portuguese text shown
// to the user. Handlers return it as a value; only the HTTP adapter turns it into a body.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zcloud {

struct ApiError {
  int status = 500;
  std::string code = "INTERNAL";
  std::string message = "Erro interno do serviço.";
  std::optional<nlohmann::json> current;  // only with 409 CONFLICT

  static ApiError badRequest(std::string message, std::string code = "BAD_REQUEST") {
    return {400, std::move(code), std::move(message), std::nullopt};
  }
  static ApiError unauthorized(std::string message = "Sessão expirada. Entre de novo.",
                               std::string code = "UNAUTHENTICATED") {
    return {401, std::move(code), std::move(message), std::nullopt};
  }
  static ApiError forbidden(std::string message, std::string code = "FORBIDDEN") {
    return {403, std::move(code), std::move(message), std::nullopt};
  }
  static ApiError notFound(std::string message = "Registo não encontrado.") {
    return {404, "NOT_FOUND", std::move(message), std::nullopt};
  }
  static ApiError conflict(nlohmann::json current) {
    return {409, "CONFLICT", "O registo foi alterado entretanto. Reveja e tente de novo.", std::move(current)};
  }

  nlohmann::json body() const {
    nlohmann::json b{{"success", false}, {"error", message}, {"code", code}};
    if (current) b["current"] = *current;
    return b;
  }
};

// Expected-like result: a value or the refusal.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(ApiError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const ApiError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ApiError> v_;
};

}  // namespace zcloud
