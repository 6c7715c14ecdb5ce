// One running copy per user: a later start hands its arguments and working folder to the
// first copy over a local socket and ends. The socket lives in a folder only this user can
// enter, and each side checks that the other runs as the same user, so another local user can
// neither stand in for the first copy nor hand it anything.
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

  // `name`: a full socket path, or a bare name that Qt places in the temporary folder.
  explicit SingleInstance(QString name, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The socket path for this program and user: in XDG_RUNTIME_DIR when that is a private folder
  // of this user, else in a private folder of this user's under the temporary folder. The config
  // folder is part of the key, so runs with separate HOME/XDG folders (tests) stay apart. Empty
  // when no private folder can be had (the program then runs without the guard).
  static QString default_name(const QString& identifier);
  // The process's own command line, as the system started it (the application object is given
  // a fixed one, so its arguments are not these).
  static QStringList process_arguments();

  enum class Outcome { First, HandedOver, NotAnswering };
  // Hands `args` and `cwd` over to a first copy of this user that acknowledges them; otherwise
  // listens. Only an acknowledged hand-over is HandedOver: a socket held by another user, or
  // one that answers something else, never ends this copy. NotAnswering: a copy of this user
  // holds the name but does not acknowledge (hung or stopped); this copy must not run beside it
  // on the same profile, and does not listen.
  Outcome acquire(const QStringList& args, const QString& cwd);
  // After NotAnswering: the process id of the copy that does not answer (0 when unknown).
  qint64 unanswering_pid() const { return unanswering_pid_; }
  // Ends the copy that does not answer and waits until it is gone (at most `wait_ms`), then
  // takes the name as the first copy. False when it could not be ended.
  bool end_unanswering(int wait_ms = 10000);
  // After acquire: true when this copy listens for later starts.
  bool listening() const;
  // Why listening failed, for the log.
  QString listen_error() const { return listen_error_; }

  void set_callback(Callback callback) { callback_ = std::move(callback); }
  // Stops listening (before a restart starts the next copy).
  void release();

 private:
  enum class Forward { Done, NobodyThere, Refused, Silent };
  bool listen();
  Forward forward(const QStringList& args, const QString& cwd);
  void on_connection();

  QString name_;
  QLocalServer* server_ = nullptr;
  QString listen_error_;
  qint64 unanswering_pid_ = 0;
  Callback callback_;
};

// True when the process at the other end of the connected local socket `fd` runs as this user.
bool peer_is_same_user(qintptr fd);

// True when `folder` is a real folder (not a link) owned by this user that nobody else may
// enter or list (no group or other permission bits).
bool is_private_folder(const QString& folder);

}  // namespace zuv::framework
