#include "framework/single_instance.h"

#include "framework/app_paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuv::framework {

namespace {
constexpr int kTimeoutMs = 3000;
constexpr qint64 kMaxMessage = 1 << 20;
// sun_path holds 108 bytes with its final NUL.
constexpr qsizetype kMaxSocketPath = 107;

QString private_folder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && is_private_folder(runtime)) return runtime;
  const QString own = QDir::tempPath() + QStringLiteral("/zuvarento-%1").arg(::getuid());
  // mkdir fails on a name somebody else took; the check below then refuses what is there.
  ::mkdir(QFile::encodeName(own).constData(), 0700);
  return is_private_folder(own) ? own : QString();
}
}  // namespace

bool is_private_folder(const QString& folder) {
  struct stat st {};
  if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool peer_is_same_user(qintptr fd) {
  struct ucred cred {};
  socklen_t size = sizeof cred;
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) {
    return false;
  }
  return cred.uid == ::getuid();
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::default_name(const QString& identifier) {
  const QString folder = private_folder();
  if (folder.isEmpty()) return {};
  const QByteArray key = (QString::number(::getuid()) + QLatin1Char('\n') + app_config_dir()).toUtf8();
  const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
  const QString path = folder + QLatin1Char('/') + identifier + QLatin1Char('-') + QString::fromLatin1(digest);
  return QFile::encodeName(path).size() <= kMaxSocketPath ? path : QString();
}

QStringList SingleInstance::process_arguments() {
  QFile f(QStringLiteral("/proc/self/cmdline"));
  if (!f.open(QIODevice::ReadOnly)) return QCoreApplication::arguments();
  QByteArray all = f.readAll();
  if (all.endsWith('\0')) all.chop(1);
  QStringList out;
  for (const QByteArray& arg : all.split('\0')) out << QString::fromLocal8Bit(arg);
  return out;
}

SingleInstance::Outcome SingleInstance::acquire(const QStringList& args, const QString& cwd) {
  if (name_.isEmpty()) {
    listen_error_ = QStringLiteral("sem pasta privada para o socket");
    return Outcome::First;
  }
  // Ask first: with access options Qt binds elsewhere and renames the socket into place,
  // so listening would silently replace a running copy's socket.
  switch (forward(args, cwd)) {
    case Forward::Done:
      return Outcome::HandedOver;
    case Forward::NobodyThere:
      // Any socket left there is from a copy that died.
      QLocalServer::removeServer(name_);
      listen();
      return Outcome::First;
    case Forward::Refused:
      // Somebody holds the name but is no first copy of ours: run, without the guard.
      listen_error_ = QStringLiteral("o socket %1 pertence a outro processo").arg(name_);
      return Outcome::First;
    case Forward::Silent:
      return Outcome::NotAnswering;
  }
  return Outcome::First;
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

bool SingleInstance::listen() {
  if (!server_) {
    server_ = new QLocalServer(this);
    // Only this user may hand over to us.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
  }
  if (server_->listen(name_)) return true;
  listen_error_ = server_->errorString();
  return false;
}

SingleInstance::Forward SingleInstance::forward(const QStringList& args, const QString& cwd) {
  unanswering_pid_ = 0;
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kTimeoutMs)) {
    const auto error = socket.error();
    if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError) {
      return Forward::NobodyThere;
    }
    // A listener whose queue stays full accepts nobody: a copy that no longer runs its loop.
    return error == QLocalSocket::SocketTimeoutError ? Forward::Silent : Forward::Refused;
  }
  struct ucred cred {};
  socklen_t size = sizeof cred;
  if (!peer_is_same_user(socket.socketDescriptor())) return Forward::Refused;
  if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) {
    unanswering_pid_ = cred.pid;
  }
  const QJsonObject message{{QStringLiteral("args"), QJsonArray::fromStringList(args)}, {QStringLiteral("cwd"), cwd}};
  socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
  // A copy of this user that takes the connection but never acknowledges is one that hangs.
  if (!socket.waitForBytesWritten(kTimeoutMs)) return Forward::Silent;
  // The first copy acknowledges once it has taken the hand-over; nothing else counts.
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kTimeoutMs)) {
      return socket.state() == QLocalSocket::ConnectedState ? Forward::Silent : Forward::Refused;
    }
  }
  return socket.readLine() == "ok\n" ? Forward::Done : Forward::Refused;
}

namespace {
// True while `pid` is a process that has not ended (a zombie has ended).
bool process_alive(qint64 pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno != ESRCH;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close < 0 || line.mid(close + 2, 1) != "Z";
}
}  // namespace

bool SingleInstance::end_unanswering(int wait_ms) {
  // The process that holds the name now, not a number that may have been given to another.
  qint64 pid = 0;
  {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(kTimeoutMs)) {
      struct ucred cred {};
      socklen_t size = sizeof cred;
      if (peer_is_same_user(socket.socketDescriptor()) &&
          ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) {
        pid = cred.pid;
      }
    } else if (socket.error() == QLocalSocket::ServerNotFoundError ||
               socket.error() == QLocalSocket::ConnectionRefusedError) {
      // It ended meanwhile.
      unanswering_pid_ = 0;
      QLocalServer::removeServer(name_);
      return listen();
    }
  }
  if (pid <= 0 || pid != unanswering_pid_ || pid == ::getpid()) return false;
  // It answers nothing, so it would not act on a request to stop either.
  if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0 && errno != ESRCH) return false;
  QElapsedTimer waited;
  waited.start();
  while (process_alive(pid)) {
    if (waited.elapsed() > wait_ms) return false;
    QThread::msleep(50);
  }
  unanswering_pid_ = 0;
  QLocalServer::removeServer(name_);
  return listen();
}

void SingleInstance::on_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!peer_is_same_user(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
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
