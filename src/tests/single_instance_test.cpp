#include "framework/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>

namespace zuv::framework {
namespace {

QString unique_name() { return "zuv-test-" + QUuid::createUuid().toString(QUuid::Id128); }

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

TEST(SingleInstance, NameDependsOnTheConfigFolder) {
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "/tmp/zuv-a");
  const QString a = SingleInstance::default_name("com.zuvarento.desktop");
  qputenv("XDG_CONFIG_HOME", "/tmp/zuv-b");
  const QString b = SingleInstance::default_name("com.zuvarento.desktop");
  qputenv("XDG_CONFIG_HOME", saved);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.startsWith("com.zuvarento.desktop-"));
}

}  // namespace
}  // namespace zuv::framework
