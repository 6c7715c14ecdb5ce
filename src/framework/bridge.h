// The command bridge of one page: the page's window.__ZUV_HOST__ talks to this object over
// the page's QWebChannel. It knows the window's label and hands every call to the router.
#pragma once

#include "framework/plugin.h"

#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

#include <QWebEnginePage>

namespace zuv::framework {

class HostBridge;

// Channels a page opened; shared with calls that may answer from other threads.
struct ChannelSet {
  QMutex mutex;
  QSet<QString> ids;
};

class HostBridge : public QObject {
  Q_OBJECT
 public:
  using Router = std::function<void(HostBridge&, const QString& id, const QString& command, const QJsonValue& args)>;
  HostBridge(QString label, QWebEnginePage* page, Router router, QObject* parent);

  const QString& label() const { return label_; }
  QWebEnginePage* page() const { return page_; }
  std::shared_ptr<ChannelSet> channels() const { return channels_; }

  // The script put into the page's main frame at document creation (channel client +
  // __ZUV_HOST__). It carries this bridge's secret: frames of other origins inside the page
  // may reach the channel object, but cannot read the secret, so their calls are refused.
  QString page_script() const;
  // One value as JSON text ("[value]", so scalars and null survive).
  static QString to_json(const QJsonValue& value);

 public slots:
  // Values cross the channel as JSON text: QWebChannel drops QJsonValue signal arguments.
  void invoke(const QString& secret, const QString& id, const QString& command, const QString& args_json);
  void openChannel(const QString& id);

 signals:
  void answered(const QString& id, bool ok, const QString& value_json);
  void channelMessage(const QString& id, const QString& message_json);

 private:
  QString label_;
  QString secret_;
  QPointer<QWebEnginePage> page_;
  Router router_;
  std::shared_ptr<ChannelSet> channels_ = std::make_shared<ChannelSet>();
};

// A call as the bridge hands it out. Answers are delivered on the bridge's thread; the first
// answer wins, and a call dropped without any answer is rejected so no promise hangs.
class BridgeCall final : public Call {
 public:
  BridgeCall(HostBridge& bridge, QString id, QString command, QJsonObject args, ResolvedScope scope);
  ~BridgeCall() override;

  const QString& command() const override { return command_; }
  const QJsonObject& args() const override { return args_; }
  const QString& window_label() const override { return label_; }
  const ResolvedScope& scope() const override { return scope_; }
  void resolve(const QJsonValue& value) override;
  void reject(const QString& message) override;
  bool send(const QJsonValue& channel, const QJsonValue& message) override;

 private:
  void answer(bool ok, const QJsonValue& value);

  QPointer<HostBridge> bridge_;
  std::shared_ptr<ChannelSet> channels_;
  QString id_, command_, label_;
  QJsonObject args_;
  ResolvedScope scope_;
  std::atomic<bool> answered_{false};
};

}  // namespace zuv::framework
