#include "framework/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zuv::framework {
namespace {

QString unique_name() { return "zuv-test-" + QUuid::createUuid().toString(QUuid::Id128); }

// What a second copy forwards is its own command line, not the fixed one the host gives Qt.
TEST(SingleInstance, ProcessArgumentsAreTheCommandLineTheSystemStarted) {
  const QStringList args = SingleInstance::process_arguments();
  ASSERT_FALSE(args.isEmpty());
  // The test runner takes its own flags out of what Qt is handed; the system's line keeps them,
  // and holds every argument Qt has, in order.
  const QStringList qt = QCoreApplication::arguments();
  qsizetype at = 0;
  for (const QString& a : qt) {
    while (at < args.size() && args[at] != a) ++at;
    EXPECT_LT(at, args.size()) << a.toStdString();
    ++at;
  }
  EXPECT_EQ(QFileInfo(args.first()).fileName(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

TEST(SingleInstance, SecondCopyHandsOverArgumentsAndFolder) {
  const QString name = unique_name();
  SingleInstance first(name);
  ASSERT_EQ(first.acquire({"zuvarento"}, "/first"), SingleInstance::Outcome::First);
  QStringList got_args;
  QString got_cwd;
  int calls = 0;
  first.set_callback([&](const QStringList& args, const QString& cwd) {
    got_args = args;
    got_cwd = cwd;
    ++calls;
  });

  // The second copy blocks while it hands over, so it runs on a thread of its own.
  std::atomic<int> outcome{-1};
  QThread* second = QThread::create([&] {
    SingleInstance other(name);
    outcome = int(other.acquire({"zuvarento", "--x"}, "/second"));
  });
  second->start();
  while (!second->isFinished()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  second->wait();
  delete second;
  QCoreApplication::processEvents();

  EXPECT_EQ(outcome.load(), int(SingleInstance::Outcome::HandedOver));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got_args, (QStringList{"zuvarento", "--x"}));
  EXPECT_EQ(got_cwd, "/second");
}

TEST(SingleInstance, StaleSocketIsTakenOver) {
  const QString name = unique_name();
  // What a copy that crashed leaves behind: the name is taken, nobody answers.
  QFile stale(QDir::tempPath() + "/" + name);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  SingleInstance guard(name);
  EXPECT_EQ(guard.acquire({}, "/"), SingleInstance::Outcome::First);
  QLocalSocket probe;
  probe.connectToServer(name);
  EXPECT_TRUE(probe.waitForConnected(1000));
}

TEST(SingleInstance, ReleaseLetsTheNextCopyBeFirst) {
  const QString name = unique_name();
  SingleInstance a(name);
  ASSERT_EQ(a.acquire({}, "/"), SingleInstance::Outcome::First);
  a.release();
  SingleInstance b(name);
  EXPECT_EQ(b.acquire({}, "/"), SingleInstance::Outcome::First);
}

// Sets environment variables for one scope and puts the old values back.
class EnvScope {
 public:
  void set(const char* name, const QByteArray& value) {
    if (!saved_.contains(name))
      saved_.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    qputenv(name, value);
  }
  ~EnvScope() {
    for (auto it = saved_.begin(); it != saved_.end(); ++it) {
      if (it.value())
        qputenv(it.key().constData(), *it.value());
      else
        qunsetenv(it.key().constData());
    }
  }

 private:
  QHash<QByteArray, std::optional<QByteArray>> saved_;
};

TEST(SingleInstance, NameLivesInAPrivateFolderOfTheUser) {
  QTemporaryDir tmp;
  const QString runtime = QFileInfo(tmp.path()).canonicalFilePath() + "/run";
  ASSERT_TRUE(QDir().mkpath(runtime));
  EnvScope env;
  env.set("XDG_CONFIG_HOME", "/tmp/zuv-a");
  env.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

  ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
  const QString a = SingleInstance::default_name("com.zuvarento.desktop");
  EXPECT_TRUE(a.startsWith(runtime + "/com.zuvarento.desktop-")) << a.toStdString();
  env.set("XDG_CONFIG_HOME", "/tmp/zuv-b");
  EXPECT_NE(SingleInstance::default_name("com.zuvarento.desktop"), a);

  // A runtime folder others may enter is not used; the fallback is private too.
  for (const char* runtime_value : {"open", "unset", "relative"}) {
    if (QByteArray(runtime_value) == "open") {
      ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0755), 0);
    } else if (QByteArray(runtime_value) == "unset") {
      env.set("XDG_RUNTIME_DIR", "");
    } else {
      env.set("XDG_RUNTIME_DIR", "run");
    }
    const QString name = SingleInstance::default_name("com.zuvarento.desktop");
    ASSERT_FALSE(name.isEmpty()) << runtime_value;
    EXPECT_FALSE(name.startsWith(runtime)) << runtime_value;
    EXPECT_TRUE(is_private_folder(QFileInfo(name).path())) << runtime_value << " " << name.toStdString();
  }
  const QString open_folder = QFileInfo(tmp.path()).canonicalFilePath() + "/open";
  ASSERT_TRUE(QDir().mkpath(open_folder));
  ASSERT_EQ(::chmod(QFile::encodeName(open_folder).constData(), 01777), 0);
  EXPECT_FALSE(is_private_folder(open_folder));
  ASSERT_TRUE(QFile::link(runtime, open_folder + "/link"));
  EXPECT_FALSE(is_private_folder(open_folder + "/link"));  // a link, even to a folder of ours
  EXPECT_FALSE(is_private_folder(QDir::tempPath() + "/nowhere-" + QUuid::createUuid().toString(QUuid::Id128)));
}

// A listener of this user's that takes the connection but never acknowledges is a copy that
// hangs: this copy neither runs beside it nor takes its name. One that answers something else
// is no copy of ours and does not end this one.
TEST(SingleInstance, SilentListenerIsNotAnsweringAndAWrongAnswerStartsThisCopy) {
  struct Case {
    const char* name;
    QByteArray reply;  // empty: never answers
    SingleInstance::Outcome expected;
  };
  for (const Case& c : {Case{"silent", {}, SingleInstance::Outcome::NotAnswering},
                        Case{"wrong answer", "no\n", SingleInstance::Outcome::First}}) {
    const QString name = unique_name();
    QLocalServer squatter;
    ASSERT_TRUE(squatter.listen(name)) << c.name;
    QObject::connect(&squatter, &QLocalServer::newConnection, [&] {
      while (QLocalSocket* s = squatter.nextPendingConnection()) {
        QObject::connect(s, &QLocalSocket::readyRead, s, [s, reply = c.reply] {
          if (!reply.isEmpty() && s->canReadLine()) s->write(reply);
        });
      }
    });
    std::atomic<int> outcome{-1};
    std::atomic<qint64> pid{-1};
    QThread* second = QThread::create([&] {
      SingleInstance other(name);
      outcome = int(other.acquire({"zuvarento"}, "/second"));
      pid = other.unanswering_pid();
      // Never itself, whatever it is told.
      if (outcome == int(SingleInstance::Outcome::NotAnswering) && other.end_unanswering(500)) pid = -2;
    });
    second->start();
    while (!second->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    second->wait();
    delete second;
    EXPECT_EQ(outcome.load(), int(c.expected)) << c.name;
    if (c.expected == SingleInstance::Outcome::NotAnswering) {
      EXPECT_EQ(pid.load(), qint64(::getpid())) << c.name;
    }
  }
}

// A first copy in another process that stops answering (as a stopped process does) is found by
// its process id, ended on request, and its name taken over.
TEST(SingleInstance, EndsACopyThatDoesNotAnswerAndTakesItsPlace) {
  const QString name = QDir::tempPath() + "/" + unique_name();
  const QByteArray name_bytes = QFile::encodeName(name);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, name_bytes.constData(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    ::raise(SIGSTOP);  // listening, answering nobody
    ::_exit(0);
  }
  ::close(ready[1]);
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  ::close(ready[0]);
  SingleInstance second(name);
  ASSERT_EQ(second.acquire({}, "/"), SingleInstance::Outcome::NotAnswering);
  EXPECT_FALSE(second.listening());
  EXPECT_EQ(second.unanswering_pid(), qint64(child));
  // The test is the child's parent: the ended child stays a zombie until it is reaped.
  EXPECT_TRUE(second.end_unanswering());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(second.listening());
  std::atomic<int> outcome{-1};
  QThread* later = QThread::create([&] {
    SingleInstance third(name);
    outcome = int(third.acquire({}, "/"));
  });
  later->start();
  while (!later->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  later->wait();
  delete later;
  EXPECT_EQ(outcome.load(), int(SingleInstance::Outcome::HandedOver));
  ::unlink(name_bytes.constData());
}

TEST(SingleInstance, FailedListenStillStartsAndSaysWhy) {
  SingleInstance guard(QDir::tempPath() + "/no-such-folder-" + QUuid::createUuid().toString(QUuid::Id128) + "/s");
  EXPECT_EQ(guard.acquire({}, "/"), SingleInstance::Outcome::First);
  EXPECT_FALSE(guard.listening());
  EXPECT_FALSE(guard.listen_error().isEmpty());
  SingleInstance nameless(QString{});
  EXPECT_EQ(nameless.acquire({}, "/"), SingleInstance::Outcome::First);
  EXPECT_FALSE(nameless.listening());
}

// Another user's process at either end: as root, a child process becomes "nobody" and plays
// the first copy (it must get nothing) or the second (it must be turned away).
TEST(SingleInstance, NeverTalksToAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  // A folder the other user can reach (the temporary folder may be closed to others).
  QTemporaryDir tmp(QFileInfo("/dev/shm").isDir() ? "/dev/shm/zuv-si-XXXXXX" : QDir::tempPath() + "/zuv-si-XXXXXX");
  ASSERT_TRUE(tmp.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0777), 0);
  const QString path = tmp.path() + "/socket";
  const QString got = tmp.path() + "/got";
  const QByteArray path_bytes = QFile::encodeName(path), got_bytes = QFile::encodeName(got);

  // The other user listens and records what reaches it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_bytes.constData(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
    ::chmod(addr.sun_path, 0777);
    (void)!::write(ready[1], "r", 1);
    const int c = ::accept(fd, nullptr, nullptr);
    char buf[256];
    const ssize_t n = c >= 0 ? ::read(c, buf, sizeof buf) : -1;
    if (c >= 0) (void)!::write(c, "ok\n", 3);
    const int out = ::open(got_bytes.constData(), O_WRONLY | O_CREAT, 0666);
    if (out >= 0 && n > 0) (void)!::write(out, buf, static_cast<size_t>(n));
    ::_exit(0);
  }
  ::close(ready[1]);
  char r = 0;
  if (::read(ready[0], &r, 1) != 1) {
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    GTEST_SKIP() << "the other user cannot reach " << tmp.path().toStdString();
  }
  SingleInstance mine(path);
  EXPECT_EQ(mine.acquire({"zuvarento", "--secret"}, "/home/ana"), SingleInstance::Outcome::First);
  int status = 0;
  ::kill(child, SIGTERM);
  ::waitpid(child, &status, 0);
  QFile received(got);
  EXPECT_TRUE(!received.exists() || received.size() == 0 || !received.open(QIODevice::ReadOnly) ||
              !received.readAll().contains("--secret"));
  ::close(ready[0]);

  // This user's first copy turns the other user's hand-over away.
  const QString name = tmp.path() + "/first";
  SingleInstance first(name);
  ASSERT_EQ(first.acquire({}, "/"), SingleInstance::Outcome::First);
  ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0777), 0);  // as if anybody could connect
  int calls = 0;
  first.set_callback([&](const QStringList&, const QString&) { ++calls; });
  const QByteArray name_bytes = QFile::encodeName(name);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, name_bytes.constData(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    const char message[] = "{\"args\":[\"x\"],\"cwd\":\"/\"}\n";
    (void)!::write(fd, message, sizeof message - 1);
    char buf[8];
    ::_exit(::read(fd, buf, sizeof buf) > 0 ? 4 : 0);  // 4: it got an answer
  }
  int other_status = -1;
  for (int i = 0; i < 500 && ::waitpid(other, &other_status, WNOHANG) == 0; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(WIFEXITED(other_status));
  EXPECT_EQ(WEXITSTATUS(other_status), 0);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace zuv::framework
