/*
 * Checks and converts one named argument at a time for the plug-ins' command handlers. A nullopt
 * result means the call has already been rejected, so the handler must only stop and not answer
 * again.
 */
#include "framework/plugins/call_args.h"

namespace zuv::framework::plugins {

namespace {
// Rejects the call itself when the key is absent. An explicit null counts as present here and then
// fails the caller's type check.
bool present(Call& call, const QString& key) {
  if (call.args().contains(key) && !call.args().value(key).isUndefined()) return true;
  call.reject(argument_error(call.command(), key, QStringLiteral("missing required key ") + key));
  return false;
}
}  // namespace

std::optional<QString> string_arg(Call& call, const QString& key) {
  if (!present(call, key)) return std::nullopt;
  const QJsonValue v = call.args().value(key);
  if (!v.isString()) {
    call.reject(argument_error(call.command(), key, QStringLiteral("expected a string")));
    return std::nullopt;
  }
  return v.toString();
}

std::optional<QJsonObject> object_arg(Call& call, const QString& key) {
  if (!present(call, key)) return std::nullopt;
  const QJsonValue v = call.args().value(key);
  if (!v.isObject()) {
    call.reject(argument_error(call.command(), key, QStringLiteral("expected an object")));
    return std::nullopt;
  }
  return v.toObject();
}

std::optional<QJsonArray> string_array_arg(Call& call, const QString& key) {
  if (!present(call, key)) return std::nullopt;
  const QJsonValue v = call.args().value(key);
  bool ok = v.isArray();
  if (ok) {
    // One item of another type spoils the whole array; an empty array passes.
    for (const QJsonValue& item : v.toArray()) ok = ok && item.isString();
  }
  if (!ok) {
    call.reject(argument_error(call.command(), key, QStringLiteral("expected an array of strings")));
    return std::nullopt;
  }
  return v.toArray();
}

std::optional<QJsonObject> optional_object_arg(Call& call, const QString& key) {
  // value() gives Undefined for an absent key, so one test covers both absent and null.
  const QJsonValue v = call.args().value(key);
  if (v.isUndefined() || v.isNull()) return QJsonObject{};
  if (!v.isObject()) {
    call.reject(argument_error(call.command(), key, QStringLiteral("expected an object")));
    return std::nullopt;
  }
  return v.toObject();
}

}  // namespace zuv::framework::plugins

namespace zuv::framework::plugins {
std::optional<int> integer_arg(Call& call, const QString& key) {
  if (!present(call, key)) return std::nullopt;
  const QJsonValue v = call.args().value(key);
  const double d = v.toDouble();
  if (!v.isDouble() || d != static_cast<double>(static_cast<int>(d))) {
    call.reject(argument_error(call.command(), key, QStringLiteral("expected an integer")));
    return std::nullopt;
  }
  return static_cast<int>(d);
}
}  // namespace zuv::framework::plugins
