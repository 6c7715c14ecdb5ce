/*
 * Gives plug-in tests an application and a call that record what happens to them. run builds the
 * call, invokes the plug-in and processes events until an answer arrives or the time is up, then
 * returns the call for the test to inspect.
 */
#include "fake_host.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace zuv::test {

QWidget* FakeApp::window(const QString& label) const {
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second;
}

QStringList FakeApp::window_labels() const {
  QStringList out;
  for (const auto& [label, w] : windows) out << label;
  return out;
}

void FakeCall::resolve(const QJsonValue& v) {
  // The first answer is kept, but later ones still count, so a test can detect a call answered
  // twice.
  if (answers++ == 0) value = v;
}

void FakeCall::reject(const QString& message) {
  if (answers++ == 0) error = message;
}

bool FakeCall::send(const QJsonValue& channel, const QJsonValue& message) {
  if (channel.toString() != QLatin1String("__CHANNEL__:1")) return false;
  sent.append(message);
  return true;
}

std::shared_ptr<FakeCall> run(Plugin& plugin, AppHandle& app, const QString& cmd, QJsonObject args, ResolvedScope scope,
                              int wait_ms) {
  auto call = std::make_shared<FakeCall>(QStringLiteral("plugin:%1|%2").arg(plugin.name(), cmd), std::move(args),
                                         std::move(scope));
  // A command the plug-in does not take is recorded as a rejected call.
  if (!plugin.invoke(app, cmd, call)) {
    call->error = QStringLiteral("not found");
    call->answers = 1;
    return call;
  }
  // With a wait of 0 the deadline has already passed and the loop does not run: only an answer
  // given during invoke is seen.
  QDeadlineTimer deadline(wait_ms);
  while (!call->answered() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return call;
}

ResolvedScope path_scope(const QStringList& patterns) {
  ResolvedScope s;
  for (const QString& p : patterns) s.allow.push_back({QStringLiteral("path"), p});
  return s;
}

}  // namespace zuv::test
