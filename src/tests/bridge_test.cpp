/*
 * Exercises the bridge between a page and the host in both directions. A page's call enters
 * through invoke with a secret, reaches the routing callback, and its answer leaves as the
 * `answered` signal; messages on an open channel leave as a signal of their own. The fixture
 * records the routed command and both signals, and several tests build a call directly to look at
 * the answering alone.
 */
#include "framework/bridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace zuv::framework {
namespace {

// Member order matters: the spies connect to the bridge, so they are declared after it and
// destroyed before it.
struct BridgeFixture : ::testing::Test {
  QString routed;
  QJsonValue routed_args;
  HostBridge bridge{"main", nullptr,
                    [this](HostBridge&, const QString&, const QString& command, const QJsonValue& args) {
                      routed = command;
                      routed_args = args;
                    },
                    nullptr};
  QSignalSpy answers{&bridge, &HostBridge::answered};
  QSignalSpy messages{&bridge, &HostBridge::channelMessage};

  // The secret only the page's own script knows.
  QString secret() const {
    // Reads the secret out of the generated script. Without a match the result is empty, so a test
    // that relies on it checks the length first.
    const QRegularExpression re(R"re(b\.invoke\("([0-9a-f]+)")re");
    return re.match(bridge.page_script()).captured(1);
  }

  CallPtr call(const char* command = "plugin:fs|mkdir") {
    // Made without invoke, so it needs no secret and never reaches the routing callback.
    return std::make_shared<BridgeCall>(bridge, "t:1", command, QJsonObject{}, ResolvedScope{});
  }
};

// Answers travel inside a one-element array, because QJsonDocument holds an array or an object and
// not a bare value: "[42]" gives 42.
QJsonValue json_value(const QVariant& text) { return QJsonDocument::fromJson(text.toString().toUtf8()).array().at(0); }

TEST_F(BridgeFixture, FirstAnswerWins) {
  CallPtr c = call();
  c->resolve(QJsonValue(42));
  c->reject("late");
  // Dropping an unanswered call would reject it, so the single signal also shows that a settled
  // call goes quietly.
  c.reset();
  ASSERT_EQ(answers.count(), 1);
  EXPECT_EQ(answers[0][0].toString(), "t:1");
  EXPECT_TRUE(answers[0][1].toBool());
  EXPECT_EQ(json_value(answers[0][2]), QJsonValue(42));
}

TEST_F(BridgeFixture, NullAndTextSurviveTheChannel) {
  call()->resolve(QJsonValue::Null);
  call()->reject("Command x not found");
  ASSERT_EQ(answers.count(), 2);
  EXPECT_TRUE(json_value(answers[0][2]).isNull());
  EXPECT_EQ(json_value(answers[1][2]), QJsonValue("Command x not found"));
  EXPECT_FALSE(answers[1][1].toBool());
}

TEST_F(BridgeFixture, ACallDroppedWithoutAnswerIsRejected) {
  call("plugin:updater|check");
  ASSERT_EQ(answers.count(), 1);
  EXPECT_FALSE(answers[0][1].toBool());
  EXPECT_TRUE(json_value(answers[0][2]).toString().contains("plugin:updater|check"));
}

TEST_F(BridgeFixture, AnswerFromAnotherThreadArrivesOnTheBridgesThread) {
  CallPtr c = call();
  QThread* worker = QThread::create([c] { c->resolve(QJsonValue("done")); });
  worker->start();
  worker->wait();
  delete worker;
  // The wait above blocks this thread without running its event loop, so the queued answer cannot
  // have arrived yet.
  EXPECT_EQ(answers.count(), 0) << "delivered through the event loop, not on the worker";
  EXPECT_TRUE(answers.wait(1000));
  EXPECT_EQ(json_value(answers[0][2]), QJsonValue("done"));
}

TEST_F(BridgeFixture, ChannelsMustBeOpenedByThePage) {
  CallPtr c = call();
  // The same message is refused before the channel is opened and accepted after. The bare id and a
  // number are refused even then, because the prefix is required.
  EXPECT_FALSE(c->send("__CHANNEL__:abc.1", QJsonObject{{"event", "Started"}}));
  bridge.openChannel("abc.1");
  EXPECT_TRUE(c->send("__CHANNEL__:abc.1", QJsonObject{{"event", "Started"}}));
  EXPECT_FALSE(c->send("abc.1", 1));
  EXPECT_FALSE(c->send(7, 1));
  ASSERT_EQ(messages.count(), 1);
  EXPECT_EQ(messages[0][0].toString(), "abc.1");
  EXPECT_EQ(json_value(messages[0][1]).toObject().value("event"), "Started");
  // Settles the call, so that dropping it sends no rejection.
  c->resolve(QJsonValue::Null);
}

TEST_F(BridgeFixture, ArgumentsArriveAsJson) {
  ASSERT_EQ(secret().size(), 64);
  bridge.invoke(secret(), "t:2", "print_html", R"({"html":"<p>x</p>","widthMm":80})");
  EXPECT_EQ(routed, "print_html");
  EXPECT_EQ(routed_args.toObject().value("widthMm"), QJsonValue(80));
  bridge.invoke(secret(), "t:3", "app_ready", "not json");
  // The first call left an object in routed_args, so this passes only if the second call was
  // routed too and replaced it.
  EXPECT_FALSE(routed_args.isObject()) << "unreadable arguments never pass as an object";
}

TEST_F(BridgeFixture, CallsWithoutThePagesSecretAreRefused) {
  // The secret is lower-case hex, so its upper-case form tests that case counts.
  for (const QString& wrong : {QString(), QString("0123"), secret().toUpper()}) {
    bridge.invoke(wrong, "x:1", "app_ready", "{}");
  }
  EXPECT_TRUE(routed.isEmpty());
  ASSERT_EQ(answers.count(), 3);
  EXPECT_EQ(json_value(answers[2][2]), QJsonValue("Command app_ready not allowed by ACL"));
  EXPECT_FALSE(answers[2][1].toBool());
}

TEST(BridgeSecret, EachBridgeHasItsOwn) {
  const auto route = [](HostBridge&, const QString&, const QString&, const QJsonValue&) {};
  // Label and route are the same for both, which leaves the secret to make the scripts differ.
  HostBridge a("main", nullptr, route, nullptr), b("main", nullptr, route, nullptr);
  EXPECT_NE(a.page_script(), b.page_script());
}

TEST(BridgeScript, CarriesTheLabelAsJsonText) {
  HostBridge bridge(
      "print-\"1\"", nullptr, [](HostBridge&, const QString&, const QString&, const QJsonValue&) {}, nullptr);
  const QString script = bridge.page_script();
  EXPECT_TRUE(script.contains(R"(label: ["print-\"1\""][0])")) << qPrintable(script.right(200));
  EXPECT_TRUE(script.contains("QWebChannel")) << "the channel client is inside the script";
}

}  // namespace
}  // namespace zuv::framework
