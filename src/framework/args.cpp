#include "framework/args.h"

#include "framework/plugin.h"

namespace zuv::framework {

QString argument_error(const QString& command, const QString& key, const QString& why) {
  return QStringLiteral("invalid args `%1` for command `%2`: %3").arg(key, command, why);
}

bool ArgReader::fail(const QString& key, const QString& why) {
  if (error_.isEmpty()) error_ = argument_error(command_, key, why);
  return false;
}

bool ArgReader::string(const QString& key, QString& out) {
  const auto it = args_.constFind(key);
  if (it == args_.constEnd()) return fail(key, QStringLiteral("missing required key ") + key);
  if (!it->isString()) return fail(key, QStringLiteral("expected a string"));
  out = it->toString();
  return true;
}

bool ArgReader::number(const QString& key, double& out) {
  const auto it = args_.constFind(key);
  if (it == args_.constEnd()) return fail(key, QStringLiteral("missing required key ") + key);
  if (!it->isDouble()) return fail(key, QStringLiteral("expected a number"));
  out = it->toDouble();
  return true;
}

bool ArgReader::optional_string(const QString& key, std::optional<QString>& out) {
  const auto it = args_.constFind(key);
  if (it == args_.constEnd() || it->isNull()) {
    out.reset();
    return true;
  }
  if (!it->isString()) return fail(key, QStringLiteral("expected a string or null"));
  out = it->toString();
  return true;
}

}  // namespace zuv::framework
