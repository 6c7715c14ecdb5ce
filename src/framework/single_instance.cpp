#include "framework/single_instance.h"

#include "framework/app_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

namespace zuv::framework {

namespace {
constexpr int kTimeoutMs = 3000;
constexpr qint64 kMaxMessage = 1 << 20;
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::default_name(const QString& identifier) {
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
  const QByteArray key = (user + QLatin1Char('\n') + app_config_dir()).toUtf8();
  const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
  return identifier + QLatin1Char('-') + QString::fromLatin1(digest);
}

SingleInstance::Outcome SingleInstance::acquire(const QStringList& args, const QString& cwd) {
  // Ask first: with access options Qt binds elsewhere and renames the socket into place,
  // so listening would silently replace a running copy's socket.
  if (forward(args, cwd)) return Outcome::HandedOver;
  // Nobody answers: any socket left there is from a copy that died.
  QLocalServer::removeServer(name_);
  listen();
  return Outcome::First;
}

bool SingleInstance::listen() {
  if (!server_) {
    server_ = new QLocalServer(this);
    // Only this user may hand over to us.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
  }
  return server_->listen(name_);
}

bool SingleInstance::forward(const QStringList& args, const QString& cwd) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kTimeoutMs)) return false;
  const QJsonObject message{{QStringLiteral("args"), QJsonArray::fromStringList(args)},
                            {QStringLiteral("cwd"), cwd}};
  socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
  if (!socket.waitForBytesWritten(kTimeoutMs)) return false;
  // The first copy acknowledges once it has taken the hand-over.
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kTimeoutMs)) break;
  }
  return true;
}

void SingleInstance::on_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxMessage) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      const QJsonObject message = QJsonDocument::fromJson(socket->readLine()).object();
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      QStringList args;
      for (const auto& a : message.value(QStringLiteral("args")).toArray()) args << a.toString();
      if (callback_) callback_(args, message.value(QStringLiteral("cwd")).toString());
    });
  }
}

void SingleInstance::release() {
  if (server_) server_->close();
}

}  // namespace zuv::framework
