// One running copy per user: a later start hands its arguments and working folder to the
// first copy over a local socket and ends.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;

namespace zuv::framework {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  using Callback = std::function<void(const QStringList& args, const QString& cwd)>;

  explicit SingleInstance(QString name, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The socket name for this program and user. The config folder is part of the key, so
  // runs with separate HOME/XDG folders (tests) stay apart.
  static QString default_name(const QString& identifier);

  enum class Outcome { First, HandedOver };
  // Listens when no other copy answers; otherwise forwards `args` and `cwd` to it.
  Outcome acquire(const QStringList& args, const QString& cwd);

  void set_callback(Callback callback) { callback_ = std::move(callback); }
  // Stops listening (before a restart starts the next copy).
  void release();

 private:
  bool listen();
  bool forward(const QStringList& args, const QString& cwd);
  void on_connection();

  QString name_;
  QLocalServer* server_ = nullptr;
  Callback callback_;
};

}  // namespace zuv::framework
