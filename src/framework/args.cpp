/*
 * Turns a call's named JSON arguments into typed C++ values and answers the call itself when one
 * doesn't fit. The readers of required arguments pass a small converter to a shared template,
 * which does the lookup and the rejection. The two optional readers do their own lookup, because
 * there an absent or null argument is a valid result. An empty result means the call is already
 * rejected, so the caller has only to return.
 */
#include "framework/args.h"

namespace zuv::framework {

// The three-argument arg() fills all places in one pass, so a "%3" inside a command name stays
// plain text.
QString argument_error(const QString& command, const QString& key, const QString& why) {
  return QStringLiteral("invalid args `%1` for command `%2`: %3").arg(key, command, why);
}

namespace {

// The argument's value, or nullopt once the call is answered with `why`.
template <class T, class Take>
std::optional<T> read(Call& call, const QString& key, const char* why, Take take) {
  // An absent key reads as undefined, while an explicit null is a value. A null therefore reaches
  // the converter and is refused with `why`, not as a missing key.
  const QJsonValue v = call.args().value(key);
  if (v.isUndefined()) {
    call.reject(argument_error(call.command(), key, QStringLiteral("missing required key ") + key));
    return std::nullopt;
  }
  std::optional<T> value = take(v);
  if (!value) call.reject(argument_error(call.command(), key, QString::fromLatin1(why)));
  return value;
}

}  // namespace

std::optional<QString> string_arg(Call& call, const QString& key) {
  return read<QString>(call, key, "expected a string",
                       [](const QJsonValue& v) { return v.isString() ? std::optional(v.toString()) : std::nullopt; });
}

std::optional<double> number_arg(Call& call, const QString& key) {
  return read<double>(call, key, "expected a number",
                      [](const QJsonValue& v) { return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt; });
}

std::optional<int> integer_arg(Call& call, const QString& key) {
  return read<int>(call, key, "expected an integer", [](const QJsonValue& v) -> std::optional<int> {
    const double d = v.toDouble();
    if (!v.isDouble() || d != static_cast<double>(static_cast<int>(d))) return std::nullopt;
    return static_cast<int>(d);
  });
}

std::optional<QJsonObject> object_arg(Call& call, const QString& key) {
  return read<QJsonObject>(call, key, "expected an object", [](const QJsonValue& v) {
    return v.isObject() ? std::optional(v.toObject()) : std::nullopt;
  });
}

std::optional<QJsonArray> string_array_arg(Call& call, const QString& key) {
  return read<QJsonArray>(call, key, "expected an array of strings",
                          [](const QJsonValue& v) -> std::optional<QJsonArray> {
                            if (!v.isArray()) return std::nullopt;
                            // One item of another kind refuses the whole array; an empty array
                            // passes.
                            for (const QJsonValue& item : v.toArray()) {
                              if (!item.isString()) return std::nullopt;
                            }
                            return v.toArray();
                          });
}

std::optional<std::optional<QString>> optional_string_arg(Call& call, const QString& key) {
  const QJsonValue v = call.args().value(key);
  // A filled outer optional holding an empty inner one. A plain std::nullopt here would read as a
  // rejected call that nobody had answered.
  if (v.isUndefined() || v.isNull()) return std::optional<QString>();
  if (!v.isString()) {
    call.reject(argument_error(call.command(), key, QStringLiteral("expected a string or null")));
    return std::nullopt;
  }
  return std::optional(v.toString());
}

std::optional<QJsonObject> optional_object_arg(Call& call, const QString& key) {
  const QJsonValue v = call.args().value(key);
  // The caller can't tell an absent argument from an empty object.
  if (v.isUndefined() || v.isNull()) return QJsonObject{};
  if (!v.isObject()) {
    call.reject(argument_error(call.command(), key, QStringLiteral("expected an object")));
    return std::nullopt;
  }
  return v.toObject();
}

}  // namespace zuv::framework
