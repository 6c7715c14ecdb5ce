/*
 * Joins a page's script to the native command router. page_script() builds the JavaScript behind
 * window.__ZUV_HOST__; its invoke() sends a command with JSON arguments to HostBridge::invoke(),
 * which checks the secret, parses the arguments and calls the router. A BridgeCall brings the
 * result back through the answered signal, and the script finds the waiting promise by the call's
 * id. Channels run beside this: openChannel() records an id, and BridgeCall::send() emits
 * channelMessage only for recorded ids, in a set that the bridge and its calls share under one
 * mutex.
 */
#include "framework/bridge.h"

#include "framework/startup_trace.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QUuid>

namespace zuv::framework {

namespace {

// Must equal the text createChannel() in the script below puts before the id, since send() cuts it
// off to get the id that openChannel() stored.
const QLatin1String kChannelPrefix("__CHANNEL__:");

// Runs after Qt's channel client (pasted in front, inside the same function scope).
const char* const kHostScript = R"JS(
  var pending = new Map(), channels = new Map(), queue = [], bridge = null, next = 1;
  var token = Math.random().toString(36).slice(2) + Date.now().toString(36);
  function post(send) { if (bridge) send(bridge); else queue.push(send); }
  function connect() {
    if (!(window.qt && window.qt.webChannelTransport)) { setTimeout(connect, 5); return; }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      var b = channel.objects.zuvHost;
      b.answered.connect(function (id, ok, json) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        var value = JSON.parse(json)[0];
        if (ok) p.resolve(value === undefined ? null : value);
        else p.reject(typeof value === 'string' ? value : String(value));
      });
      b.channelMessage.connect(function (id, json) {
        var handler = channels.get(id);
        if (handler) { try { handler(JSON.parse(json)[0]); } catch (e) { console.error(e); } }
      });
      bridge = b;
      var waiting = queue; queue = [];
      waiting.forEach(function (send) { send(b); });
    });
  }
  var host = Object.freeze({
    label: LABEL,
    invoke: function (cmd, args) {
      return new Promise(function (resolve, reject) {
        var id = token + ':' + (next++);
        pending.set(id, { resolve: resolve, reject: reject });
        var text;
        try { text = JSON.stringify((args === undefined || args === null) ? {} : args); }
        catch (e) { pending.delete(id); reject(String(e)); return; }
        post(function (b) { b.invoke(SECRET, id, String(cmd), text); });
      });
    },
    createChannel: function (onMessage) {
      var id = token + '.' + (next++);
      channels.set(id, onMessage);
      post(function (b) { b.openChannel(id); });
      return '__CHANNEL__:' + id;
    }
  });
  Object.defineProperty(window, '__ZUV_HOST__', { value: host, enumerable: false });
  connect();
)JS";

QString channel_client() {
  QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

// Two UUIDs in Id128 form give 64 hexadecimal digits, so page_script() can put the secret between
// quotes without escaping it.
HostBridge::HostBridge(QString label, QWebEnginePage* page, Router router, QObject* parent)
    : QObject(parent),
      label_(std::move(label)),
      secret_(QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128)),
      page_(page),
      router_(std::move(router)) {}

QString HostBridge::page_script() const {
  // Read from the Qt resource once and then reused for every page's script.
  static const QString client = channel_client();
  // QJsonDocument holds only an array or an object, so the label travels in an array: main becomes
  // ["main"][0] in the script, with any quotes in it escaped by the JSON writer.
  const QByteArray label_json = QJsonDocument(QJsonArray{label_}).toJson(QJsonDocument::Compact);
  QString body = QString::fromLatin1(kHostScript);
  body.replace(QLatin1String("label: LABEL"),
               QLatin1String("label: ") + QString::fromUtf8(label_json) + QLatin1String("[0]"));
  body.replace(QLatin1String("SECRET"), QLatin1Char('"') + secret_ + QLatin1Char('"'));
  // One function scope keeps QWebChannel out of the page's globals.
  return QLatin1String("(function () {\nif (window.__ZUV_HOST__) return;\n") + client + QLatin1String("\n") + body +
         QLatin1String("\n})();\n");
}

void HostBridge::invoke(const QString& secret, const QString& id, const QString& command, const QString& args_json) {
  if (secret != secret_) {
    emit answered(id, false, to_json(QStringLiteral("Command %1 not allowed by ACL").arg(command)));
    return;
  }
  // The brackets let a bare scalar parse as a document. The size check catches text such as 1,2,
  // which would parse as two elements; that and malformed JSON reach the router as Undefined.
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(args_json).toUtf8(), &error);
  const QJsonValue args = error.error == QJsonParseError::NoError && doc.array().size() == 1
                              ? doc.array().at(0)
                              : QJsonValue(QJsonValue::Undefined);
  router_(*this, id, command, args);
}

QString HostBridge::to_json(const QJsonValue& value) {
  return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

void HostBridge::openChannel(const QString& id) {
  QMutexLocker lock(&channels_->mutex);
  channels_->ids.insert(id);
}

// Copies the label and shares the channel set, so both stay usable when the call outlives its
// bridge.
BridgeCall::BridgeCall(HostBridge& bridge, QString id, QString command, QJsonObject args, ResolvedScope scope)
    : bridge_(&bridge),
      channels_(bridge.channels()),
      id_(std::move(id)),
      command_(std::move(command)),
      label_(bridge.label()),
      args_(std::move(args)),
      scope_(std::move(scope)) {}

BridgeCall::~BridgeCall() {
  if (!answered_.load()) answer(false, QStringLiteral("Command %1 ended without an answer").arg(command_));
}

void BridgeCall::resolve(const QJsonValue& value) { answer(true, value); }

void BridgeCall::reject(const QString& message) { answer(false, message); }

void BridgeCall::answer(bool ok, const QJsonValue& value) {
  // The atomic exchange picks one winner when two threads answer at once; it also counts as
  // answered when the bridge is already gone and the value is dropped.
  if (answered_.exchange(true)) return;
  if (startup_trace::enabled()) startup_trace::mark(QStringLiteral("answer ") + command_);
  HostBridge* bridge = bridge_.data();
  if (!bridge) return;
  QPointer<HostBridge> target(bridge);
  // On the bridge's own thread this runs at once, from another thread it is queued. The bridge may
  // be destroyed while it waits, hence the second check inside the lambda.
  QMetaObject::invokeMethod(
      bridge,
      [target, id = id_, ok, value] {
        if (target) emit target->answered(id, ok, HostBridge::to_json(value));
      },
      Qt::AutoConnection);
}

// True means the message was handed to the bridge's thread, not that the page received it. For
// example, "__CHANNEL__:ab.3" is looked up as "ab.3".
bool BridgeCall::send(const QJsonValue& channel, const QJsonValue& message) {
  if (!channel.isString() || !channel.toString().startsWith(kChannelPrefix)) return false;
  const QString id = channel.toString().mid(kChannelPrefix.size());
  {
    // The lock ends with this block, before the signal is emitted: openChannel() takes the same
    // non-recursive mutex and would deadlock if a directly run receiver led back to it.
    QMutexLocker lock(&channels_->mutex);
    if (!channels_->ids.contains(id)) return false;
  }
  HostBridge* bridge = bridge_.data();
  if (!bridge) return false;
  QPointer<HostBridge> target(bridge);
  QMetaObject::invokeMethod(
      bridge,
      [target, id, message] {
        if (target) emit target->channelMessage(id, HostBridge::to_json(message));
      },
      Qt::AutoConnection);
  return true;
}

}  // namespace zuv::framework
