// Stand-ins for the framework around a plug-in: an application handle and a call that records
// its answer and the messages it sent to channels.
#pragma once

#include "framework/plugin.h"

#include <QJsonArray>
#include <QSet>

#include <map>
#include <optional>

namespace zuv::test {

using namespace zuv::framework;

class FakeApp final : public AppHandle {
 public:
  QString name() const override { return QStringLiteral("Zuvarento"); }
  QString version() const override { return version_; }
  QString identifier() const override { return QStringLiteral("com.zuvarento.desktop"); }
  QWidget* window(const QString& label) const override;
  QStringList window_labels() const override;
  QJsonObject plugin_config(const QString& plugin) const override { return configs.value(plugin).toObject(); }
  void allow_fs_path(const QString& p) override { allowed.insert(p); }
  bool fs_path_allowed(const QString& p) const override { return allowed.contains(p); }
  void restart() override { ++restarts; }

  QString version_ = QStringLiteral("0.1.3");
  QJsonObject configs;
  QSet<QString> allowed;
  std::map<QString, QWidget*> windows;
  int restarts = 0;
};

class FakeCall final : public Call {
 public:
  FakeCall(QString command, QJsonObject args, ResolvedScope scope = {}, QString label = QStringLiteral("main"))
      : command_(std::move(command)), args_(std::move(args)), scope_(std::move(scope)), label_(std::move(label)) {}
  const QString& command() const override { return command_; }
  const QJsonObject& args() const override { return args_; }
  const QString& window_label() const override { return label_; }
  const ResolvedScope& scope() const override { return scope_; }
  void resolve(const QJsonValue& value) override;
  void reject(const QString& message) override;
  bool send(const QJsonValue& channel, const QJsonValue& message) override;

  bool answered() const { return answers > 0; }
  int answers = 0;
  std::optional<QJsonValue> value;
  std::optional<QString> error;
  QJsonArray sent;  // messages sent to "__CHANNEL__:1"

 private:
  QString command_;
  QJsonObject args_;
  ResolvedScope scope_;
  QString label_;
};

// "plugin:<plugin>|<cmd>" through `plugin.invoke`; fails the test when the call is left unanswered
// after `wait_ms` of event processing.
std::shared_ptr<FakeCall> run(Plugin& plugin, AppHandle& app, const QString& cmd, QJsonObject args,
                              ResolvedScope scope = {}, int wait_ms = 0);

// A scope of "path" allow entries.
ResolvedScope path_scope(const QStringList& patterns);

}  // namespace zuv::test
