// Reading a call's named arguments. Each reader answers the call with the framework's argument
// error and returns nullopt when the argument is missing or of the wrong kind, so a handler can
// stop at the first bad argument without leaving the call unanswered.
#pragma once

#include "framework/plugin.h"

#include <QJsonArray>
#include <optional>

namespace zuv::framework::plugins {

std::optional<QString> string_arg(Call& call, const QString& key);
std::optional<QJsonObject> object_arg(Call& call, const QString& key);
std::optional<QJsonArray> string_array_arg(Call& call, const QString& key);
// Absent or null gives an empty object; any other non-object is an argument error.
std::optional<QJsonObject> optional_object_arg(Call& call, const QString& key);

}  // namespace zuv::framework::plugins

namespace zuv::framework::plugins {
// A whole JSON number that fits an int (resource numbers).
std::optional<int> integer_arg(Call& call, const QString& key);
}  // namespace zuv::framework::plugins
