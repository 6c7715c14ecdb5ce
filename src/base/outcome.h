// A value or the message that says why there is none: the result type of every layer of the host.
#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace zuv {

template <class T>
class [[nodiscard]] Outcome {
 public:
  static Outcome ok(T value) { return Outcome(std::move(value), {}); }
  static Outcome fail(QString message) { return Outcome(std::nullopt, std::move(message)); }

  explicit operator bool() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const QString& error() const { return error_; }

 private:
  Outcome(std::optional<T> value, QString error) : value_(std::move(value)), error_(std::move(error)) {}
  std::optional<T> value_;
  QString error_;
};

struct Done {};
using Status = Outcome<Done>;
inline Status success() { return Status::ok(Done{}); }

}  // namespace zuv
