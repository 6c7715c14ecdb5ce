// Reading a call's named arguments, for the host's commands and the plug-ins alike. Each reader
// answers the call with the framework's argument error and returns nullopt when the argument is
// missing or of the wrong kind, so a handler stops at the first bad argument without leaving the
// call unanswered.
#pragma once

#include "framework/plugin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zuv::framework {

std::optional<QString> string_arg(Call& call, const QString& key);
std::optional<double> number_arg(Call& call, const QString& key);
// A whole JSON number that fits an int (resource numbers).
std::optional<int> integer_arg(Call& call, const QString& key);
std::optional<QJsonObject> object_arg(Call& call, const QString& key);
std::optional<QJsonArray> string_array_arg(Call& call, const QString& key);

// Absent or null is no value: the outer optional is empty only after an argument error.
std::optional<std::optional<QString>> optional_string_arg(Call& call, const QString& key);
// Absent or null gives an empty object; any other non-object is an argument error.
std::optional<QJsonObject> optional_object_arg(Call& call, const QString& key);

}  // namespace zuv::framework
