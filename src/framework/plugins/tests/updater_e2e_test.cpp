// The updater against a local HTTP server: manifest endpoints in order, progress events, and
// the signature check that stands between a download and the program file.
#include "fake_host.h"
#include "framework/plugins/resources_plugin.h"
#include "framework/plugins/updater_plugin.h"
#include "test_keys.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <httplib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace zuv::framework::plugins {
namespace {

using test::FakeApp;
using test::TestKey;

// Old and new differ in text and length, so comparing the target's bytes shows which program is
// installed.
const QByteArray kOldProgram = "#!/bin/sh\necho 0.1.3\n";
// The padding brings the package to 300021 bytes, 21 of script and 300000 of filler, which is
// enough for it to arrive in several reads and make the sum of the progress events worth checking.
const QByteArray kNewProgram = QByteArray("#!/bin/sh\necho 0.2.0\n") + QByteArray(300000, '#');

// A real HTTP server on its own thread. The handlers run outside the test's thread while set() may
// change what they serve, so mu_ guards both strings.
class UpdateServer {
 public:
  UpdateServer() {
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      res.set_content(manifest_, "application/json");
    });
    // This endpoint and the next fail in different ways: this one by its status, the other with a
    // 200 whose body is not JSON, as a login portal would answer.
    server_.Get("/missing/latest.json", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server_.Get("/broken/latest.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>portal</html>", "text/html");
    });
    server_.Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      res.set_content(package_, "application/octet-stream");
    });
    // The system picks a free port. Binding comes before the thread starts, so port_ is known as
    // soon as the constructor returns and url() can use it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost and the join would wait for ever.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateServer() {
    // stop() makes listen_after_bind() return. Without it the join would block, and without the
    // join the destructor of a running std::thread would end the process.
    server_.stop();
    thread_.join();
  }
  QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
  void set(const QByteArray& manifest, const QByteArray& package) {
    std::lock_guard lock(mu_);
    manifest_ = manifest.toStdString();
    package_ = package.toStdString();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::string manifest_, package_;
};

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    target_ = tmp_.filePath("zuvarento");
    QFile f(target_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kOldProgram);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The good endpoint stands last, so a check in the default setup has to get past a 404 and a
    // non-JSON body before it finds a manifest.
    configure({server_.url("/missing/latest.json"), server_.url("/broken/latest.json"), server_.url("/latest.json")},
              key_);
    serve("0.2.0", kNewProgram, key_.sign(kNewProgram));
    plugin_.setup(app_);
  }

  // The settings a test build of the host gives: http to 127.0.0.1 and a stand-in program file.
  void configure(const QStringList& endpoints, const TestKey& key, bool allow_http = true) {
    // The plug-in reads its settings anew for each command, so a test may call this again after
    // setup() and the next command follows the new values.
    app_.configs = {{"updater", QJsonObject{{"endpoints", QJsonArray::fromStringList(endpoints)},
                                            {"pubkey", QString::fromLatin1(key.public_base64())},
                                            {"windows", QJsonObject{{"installMode", "passive"}}},
                                            {"allowHttpLoopback", allow_http},
                                            {"target", target_}}}};
  }
  // Takes the signature as plain text and puts it into the manifest as Base64, the form the
  // updater decodes. A bad text such as "hello" therefore travels as valid Base64, "aGVsbG8=", and
  // fails for its content and not its encoding.
  void serve(const char* version, const QByteArray& package, const QByteArray& signature_text) {
    const QJsonObject manifest{
        {"version", version},
        {"notes", "Melhorias"},
        {"pub_date", "2026-12-10T08:00:00Z"},
        {"platforms",
         QJsonObject{{"linux-x86_64", QJsonObject{{"signature", QString::fromLatin1(signature_text.toBase64())},
                                                  {"url", server_.url("/pkg")}}}}}};
    server_.set(QJsonDocument(manifest).toJson(), package);
  }
  // Uses EXPECT because ASSERT macros work only in functions that return void. An unanswered call
  // is reported and still returned.
  std::shared_ptr<test::FakeCall> call(const QString& cmd, QJsonObject args = {}) {
    auto c = test::run(plugin_, app_, cmd, std::move(args), {}, 20000);
    EXPECT_TRUE(c->answered()) << cmd.toStdString();
    return c;
  }
  // Gives the resource id of the update found. A null answer (no update) or an error records a
  // failure and gives -1, and the test carries on with that value.
  int check_rid() {
    const auto c = call("check");
    if (!c->value || !c->value->isObject()) {
      ADD_FAILURE() << c->error.value_or("no update").toStdString();
      return -1;
    }
    return c->value->toObject().value("rid").toInt();
  }
  // Gives an empty array when the file cannot be opened, which equals neither program, so a
  // missing target fails the comparison.
  QByteArray target_bytes() {
    QFile f(target_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir tmp_;
  QString target_;
  UpdateServer server_;
  TestKey key_;
  FakeApp app_;
  std::shared_ptr<ResourceTable> resources_ = std::make_shared<ResourceTable>();
  // Declared last because it needs resources_ when built. It is also destroyed first, while the
  // server, the app and the table still exist.
  UpdaterPlugin plugin_{resources_};
};

TEST_F(Updater, CheckSkipsFailingEndpointsAndDescribesTheUpdate) {
  const auto c = call("check");
  ASSERT_TRUE(c->value) << c->error.value_or("").toStdString();
  const QJsonObject u = c->value->toObject();
  EXPECT_EQ(u.value("version").toString(), "0.2.0");
  EXPECT_EQ(u.value("currentVersion").toString(), "0.1.3");
  EXPECT_EQ(u.value("date").toString(), "2026-12-10T08:00:00Z");
  EXPECT_EQ(u.value("body").toString(), "Melhorias");
  EXPECT_EQ(u.value("rawJson").toObject().value("version").toString(), "0.2.0");
  EXPECT_NE(resources_->get(u.value("rid").toInt()), nullptr);
}

// A pre-release sorts before its release, so 0.1.3-rc.1 is older than 0.1.3. All three answers are
// null and not errors, and the table stays empty because a resource is added only after the
// comparison.
TEST_F(Updater, SameOrOlderVersionIsNoUpdate) {
  for (const char* v : {"0.1.3", "0.1.2", "0.1.3-rc.1"}) {
    serve(v, kNewProgram, key_.sign(kNewProgram));
    const auto c = call("check");
    ASSERT_TRUE(c->value) << v;
    EXPECT_TRUE(c->value->isNull()) << v;
  }
  EXPECT_EQ(resources_->size(), 0u);
}

TEST_F(Updater, NoEndpointAnsweringIsAnError) {
  // The first address answers 404. The second is refused by the address rule before any request
  // leaves the machine, so the test needs no outside network.
  configure({server_.url("/missing/latest.json"), "http://example.com/latest.json"}, key_);
  const auto c = call("check");
  ASSERT_TRUE(c->error);
  EXPECT_TRUE(c->error->contains(QString::fromUtf8("Não foi possível obter o manifesto"))) << c->error->toStdString();
}

TEST_F(Updater, PlainHttpIsRefusedOutsideTests) {
  // The address works in the other tests. Only the loopback permission differs here, so the
  // refusal comes from that setting.
  configure({server_.url("/latest.json")}, key_, false);
  EXPECT_TRUE(call("check")->error);
}

TEST_F(Updater, GoodSignatureReplacesTheProgramWithProgressInOrder) {
  const int rid = check_rid();
  const auto c = call("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(c->value) << c->error.value_or("").toStdString();
  EXPECT_EQ(target_bytes(), kNewProgram);
  // SetUp() made the old file executable for its owner, and the replacement has to keep that mode
  // or the program could not start again.
  EXPECT_TRUE(QFileInfo(target_).isExecutable());

  const QJsonArray& events = c->sent;
  // The least possible sequence is Started, one Progress and Finished. How many Progress events
  // come between depends on how the bytes arrive, so their number is not fixed.
  ASSERT_GE(events.size(), 3);
  EXPECT_EQ(events.first()["event"].toString(), "Started");
  EXPECT_EQ(events.first()["data"]["contentLength"].toInteger(), kNewProgram.size());
  EXPECT_EQ(events.last()["event"].toString(), "Finished");
  qint64 total = 0;
  // Skips the first and last events. The chunk lengths in between must add up to 300021, which
  // shows that no byte was reported twice or left out.
  for (qsizetype i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"].toString(), "Progress") << i;
    total += events[i]["data"]["chunkLength"].toInteger();
  }
  EXPECT_EQ(total, kNewProgram.size());
  // Hidden files are listed too, so a temporary file left beside the program by the replacement
  // would be seen.
  EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"zuvarento"});
}

TEST_F(Updater, RefusedSignatureLeavesTheProgramUntouched) {
  const TestKey stranger;
  QByteArray tampered = kNewProgram;
  // Byte 100 lies in the padding. The length stays the same, so only the signature can tell the
  // two packages apart.
  tampered[100] = 'X';
  const struct {
    const char* name;
    QByteArray package;
    QByteArray signature;
  } cases[] = {
      {"tampered package", tampered, key_.sign(kNewProgram)},
      {"signed by another key", kNewProgram, stranger.sign(kNewProgram)},
      {"signature not minisign", kNewProgram, "hello"},
  };
  for (const auto& c : cases) {
    serve("0.2.0", c.package, c.signature);
    // Each round needs a new check, because the signature is stored with the update at that moment
    // and an earlier rid would still carry the previous case's signature.
    const int rid = check_rid();
    const auto got = call("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}});
    // The first two cases are refused after the download, when the bytes are verified. The third
    // is refused before it, when the signature fails to decode.
    ASSERT_TRUE(got->error) << c.name;
    EXPECT_EQ(target_bytes(), kOldProgram) << c.name;
    EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"zuvarento"}) << c.name;
  }
}

TEST_F(Updater, UpdateClosedThroughTheResourcesPluginCannotBeInstalled) {
  ResourcesPlugin resources(resources_);
  // Nothing has been added to the table yet, so 999 names no update.
  EXPECT_TRUE(call("download_and_install", {{"rid", 999}, {"onEvent", "__CHANNEL__:1"}})->error);
  const int rid = check_rid();
  // The id has to be a JSON number. The text "1" is refused and not converted.
  EXPECT_TRUE(test::run(resources, app_, "close", {{"rid", "1"}})->error->contains("expected an integer"));
  ASSERT_TRUE(test::run(resources, app_, "close", {{"rid", rid}})->value);
  EXPECT_TRUE(test::run(resources, app_, "close", {{"rid", rid}})->error);  // already gone
  // Closing removed the update from the table shared by both plug-ins, so the updater no longer
  // finds it and the program stays as it was.
  EXPECT_TRUE(call("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}})->error);
  EXPECT_EQ(target_bytes(), kOldProgram);
}

}  // namespace
}  // namespace zuv::framework::plugins
