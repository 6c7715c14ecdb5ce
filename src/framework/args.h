// Reading named arguments of a call, with the framework's argument error on the first bad one.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zuv::framework {

class ArgReader {
 public:
  ArgReader(const QString& command, const QJsonObject& args) : command_(command), args_(args) {}

  bool string(const QString& key, QString& out);
  bool number(const QString& key, double& out);
  // A missing key or null is no value.
  bool optional_string(const QString& key, std::optional<QString>& out);

  // Set by the first read that failed.
  const QString& error() const { return error_; }

 private:
  bool fail(const QString& key, const QString& why);

  const QString& command_;
  const QJsonObject& args_;
  QString error_;
};

}  // namespace zuv::framework
