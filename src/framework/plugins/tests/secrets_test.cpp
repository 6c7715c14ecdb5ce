/*
 * Tests the secrets plugin over a file store, and over a fallback store that pairs a keyring with
 * that file. Commands go through the plugin as a page would send them, while the tests look behind
 * it at the JSON file, its permissions and the MemoryKeyring's map. The fallback tests follow a
 * value as it moves: into the file while no keyring answers, then into the keyring once one does.
 * LogCapture collects the Qt messages on the way, so that secrets can be searched for in them.
 */
#include "fake_host.h"
#include "framework/plugins/secrets_plugin.h"
#include "platform/secrets/secret_store.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zuv::framework::plugins {
namespace {

using platform::SecretOutcome;
using platform::SecretStore;
using test::FakeApp;
using test::run;

// Keeps the nine permission bits only. A path that cannot be read gives 0, so a missing file
// cannot pass for one with mode 0600.
unsigned mode_of(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A keyring stand-in: a map; "no keyring" while `available` is false; `refused` keys are refused.
class MemoryKeyring final : public SecretStore {
 public:
  void read(const QString& key, platform::SecretDone done) override {
    if (auto no = refusal(key)) return done(*no);
    // An absent key is a successful outcome holding nullopt, which keeps "nothing stored" apart
    // from a refusal. The callback runs before read() returns.
    done(SecretOutcome::ok(items.contains(key) ? std::optional(items.value(key)) : std::nullopt));
  }
  void write(const QString& key, const QString& value, platform::SecretDone done) override {
    if (auto no = refusal(key)) return done(*no);
    items.insert(key, value);
    done(SecretOutcome::ok());
  }
  void remove(const QString& key, platform::SecretDone done) override {
    if (auto no = refusal(key)) return done(*no);
    // Removing a key that is not in the map does nothing and still reports success.
    items.remove(key);
    done(SecretOutcome::ok());
  }
  bool available = true;
  QSet<QString> refused;
  QMap<QString, QString> items;
  // Counts each operation that reaches the keyring, refused ones included, so an unchanged count
  // proves that it was left alone.
  int asked = 0;

 private:
  // Runs first in every operation. Unavailable is checked before the refused keys, and the two
  // kinds must stay distinct: the first means no keyring at all, the second means a working
  // keyring that rejects this key.
  std::optional<SecretOutcome> refusal(const QString& key) {
    ++asked;
    if (!available) return SecretOutcome::failed(SecretOutcome::Kind::Unavailable, "no keyring");
    if (refused.contains(key)) return SecretOutcome::failed(SecretOutcome::Kind::Failed, "access denied");
    return std::nullopt;
  }
};

// What the file holds, read as the file itself.
QJsonObject file_items(const QString& path) {
  QFile f(path);
  // A missing or unparsable file gives an empty object, the same as a file that holds {}.
  return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject{};
}

// Every message the Qt log receives while alive.
class LogCapture {
 public:
  // Installing a handler returns the one before it, which the destructor puts back. Messages are
  // collected and not passed on to that earlier handler.
  LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::take); }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  // Static, because Qt takes a plain function pointer and the handler has no object to reach. The
  // list therefore outlives the capture.
  static QStringList& lines() {
    static QStringList all;
    return all;
  }

 private:
  static void take(QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); }
  QtMessageHandler previous_;
};

class SecretsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // The folder is only named here, not created, so the first write has to make it and its mode
    // can be tested.
    folder_ = tmp_.filePath("config/com.zuvarento.desktop/secrets");
    path_ = folder_ + "/secrets.json";
  }
  std::shared_ptr<test::FakeCall> call(SecretsPlugin& p, const QString& cmd, QJsonObject args) {
    return run(p, app_, cmd, std::move(args));
  }
  QTemporaryDir tmp_;
  QString folder_, path_;
  FakeApp app_;
};

TEST_F(SecretsFile, RoundTripThroughThePluginWithPrivatePermissions) {
  SecretsPlugin plugin(platform::make_file_secret_store(path_));
  // No file exists yet, and reading then answers null instead of an error.
  EXPECT_TRUE(call(plugin, "get", {{"key", "zuvarento.idToken"}})->value->isNull());
  ASSERT_TRUE(call(plugin, "set", {{"key", "zuvarento.idToken"}, {"value", "eyJ.token"}})->value);
  ASSERT_TRUE(call(plugin, "set", {{"key", "zuvarento.posto.secret"}, {"value", "s3cr3t"}})->value);
  // Owner only: read and write on the file, and also search on the folder.
  EXPECT_EQ(mode_of(path_), 0600u);
  EXPECT_EQ(mode_of(folder_), 0700u);

  // A new store over the same file (the next run) reads what was written.
  SecretsPlugin again(platform::make_file_secret_store(path_));
  EXPECT_EQ(call(again, "get", {{"key", "zuvarento.idToken"}})->value->toString(), "eyJ.token");
  ASSERT_TRUE(call(again, "delete", {{"key", "zuvarento.idToken"}})->value->isNull());
  EXPECT_TRUE(call(again, "get", {{"key", "zuvarento.idToken"}})->value->isNull());
  EXPECT_EQ(call(again, "get", {{"key", "zuvarento.posto.secret"}})->value->toString(), "s3cr3t");
  // Deleting a key that was never set succeeds, with the same null answer as a real removal.
  EXPECT_TRUE(call(again, "delete", {{"key", "never.set"}})->value->isNull());
  // Hidden files are listed too, so a temporary file left behind by a write would fail this.
  EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden), QStringList{"secrets.json"});
}

TEST_F(SecretsFile, DamagedFileReadsAsEmptyAndIsRepairedByTheNextWrite) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  QFile f(path_);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The text breaks off inside "true" and cannot be parsed. The chmod below then opens the file to
  // other users, so the last check of this test proves that a write sets the mode anew.
  f.write("{\"zuvarento.idToken\": tru");
  f.close();
  ::chmod(QFile::encodeName(path_).constData(), 0644);
  SecretsPlugin plugin(platform::make_file_secret_store(path_));
  EXPECT_TRUE(call(plugin, "get", {{"key", "zuvarento.idToken"}})->value->isNull());
  ASSERT_TRUE(call(plugin, "set", {{"key", "zuvarento.refreshToken"}, {"value", "r"}})->value);
  EXPECT_EQ(call(plugin, "get", {{"key", "zuvarento.refreshToken"}})->value->toString(), "r");
  EXPECT_EQ(mode_of(path_), 0600u);  // permissions tightened again
}

TEST_F(SecretsFile, BadKeysAndValuesAreRefusedBeforeTheStore) {
  SecretsPlugin plugin(platform::make_file_secret_store(path_));
  // 129 characters is one over the limit, and 128 is accepted further down. The others hold a
  // space, a slash or a character outside ASCII, and 7 is not a string at all.
  const QJsonValue bad_keys[] = {"", QString(129, 'a'), "com espaço", "a/b", "../x", QString::fromUtf8("chave€"), 7};
  for (const QJsonValue& key : bad_keys) {
    for (const char* cmd : {"get", "set", "delete"}) {
      // A valid value goes along with every command, so for "set" the key is the only thing left
      // to refuse.
      const auto c = call(plugin, cmd, {{"key", key}, {"value", "v"}});
      EXPECT_TRUE(c->error) << cmd << " " << key.toString().toStdString();
    }
  }
  EXPECT_TRUE(call(plugin, "set", {{"key", QString(128, 'a')}, {"value", "v"}})->value);
  EXPECT_TRUE(call(plugin, "set", {{"key", "k"}})->error->contains("missing required key"));
  EXPECT_TRUE(call(plugin, "set", {{"key", "k"}, {"value", 5}})->error->contains("expected a string"));
  EXPECT_EQ(*call(plugin, "clear", {})->error, "not found");
}

TEST_F(SecretsFile, RefusalTextsNeverCarryTheValue) {
  ASSERT_TRUE(QDir().mkpath(path_));  // a folder where the file should be: every write fails
  SecretsPlugin plugin(platform::make_file_secret_store(path_));
  const auto c = call(plugin, "set", {{"key", "zuvarento.idToken"}, {"value", "TOKEN-VALUE-123"}});
  // The error must exist before its text is searched; otherwise there would be no refusal to
  // judge.
  ASSERT_TRUE(c->error);
  EXPECT_FALSE(c->error->contains("TOKEN-VALUE-123"));
}

TEST_F(SecretsFile, FallbackUsesTheKeyringWhileOneAnswers) {
  auto keyring = std::make_unique<MemoryKeyring>();
  // The plain pointer is taken before ownership moves into the store. It stays usable only while
  // the plugin that holds the store is alive.
  MemoryKeyring* ring = keyring.get();
  SecretsPlugin plugin(
      platform::make_fallback_secret_store(std::move(keyring), platform::make_file_secret_store(path_)));
  ASSERT_TRUE(call(plugin, "set", {{"key", "a"}, {"value", "1"}})->value);
  EXPECT_EQ(ring->items.value("a"), "1");
  EXPECT_FALSE(QFile::exists(path_));  // nothing in the file while the keyring works
  EXPECT_EQ(call(plugin, "get", {{"key", "a"}})->value->toString(), "1");
}

TEST_F(SecretsFile, FallbackWritesTheFileWhenNoKeyringRuns) {
  auto keyring = std::make_unique<MemoryKeyring>();
  // Set before the move, so the keyring is already missing at the store's first call.
  keyring->available = false;
  SecretsPlugin plugin(
      platform::make_fallback_secret_store(std::move(keyring), platform::make_file_secret_store(path_)));
  ASSERT_TRUE(call(plugin, "set", {{"key", "a"}, {"value", "1"}})->value);
  // The keyring still refuses, so this answer can only come from the file.
  EXPECT_EQ(call(plugin, "get", {{"key", "a"}})->value->toString(), "1");
  EXPECT_EQ(mode_of(path_), 0600u);
  ASSERT_TRUE(call(plugin, "delete", {{"key", "a"}})->value);
  EXPECT_TRUE(call(plugin, "get", {{"key", "a"}})->value->isNull());
}

TEST_F(SecretsFile, WhatARunWithoutKeyringLeftMovesIntoTheKeyringOnFirstUse) {
  {
    // Using the file store alone stands for an earlier run without a keyring. Its scope ends
    // before the fallback store opens the same file.
    SecretsPlugin earlier(platform::make_file_secret_store(path_));
    ASSERT_TRUE(call(earlier, "set", {{"key", "zuvarento.idToken"}, {"value", "old"}})->value);
    ASSERT_TRUE(call(earlier, "set", {{"key", "zuvarento.posto.secret"}, {"value", "posto-s3cr3t"}})->value);
  }
  auto keyring = std::make_unique<MemoryKeyring>();
  MemoryKeyring* ring = keyring.get();
  // Both places now hold this key with different values. The file's "old" must win, since it was
  // written while the keyring could not be reached.
  ring->items.insert("zuvarento.idToken", "older, from a run before that");
  SecretsPlugin plugin(
      platform::make_fallback_secret_store(std::move(keyring), platform::make_file_secret_store(path_)));
  // Asking for one key moves everything the file holds: the second secret reaches the keyring
  // without being asked for.
  EXPECT_EQ(call(plugin, "get", {{"key", "zuvarento.idToken"}})->value->toString(), "old");
  EXPECT_EQ(ring->items.value("zuvarento.idToken"), "old");
  EXPECT_EQ(ring->items.value("zuvarento.posto.secret"), "posto-s3cr3t");
  // The moved values are gone from the file, so a later run cannot bring them back over newer ones
  // in the keyring.
  EXPECT_EQ(file_items(path_), QJsonObject{});
  EXPECT_EQ(mode_of(path_), 0600u);
  ASSERT_TRUE(call(plugin, "set", {{"key", "zuvarento.idToken"}, {"value", "new"}})->value);
  EXPECT_EQ(ring->items.value("zuvarento.idToken"), "new");
}

// Plays a keyring that is away, returns, goes away and returns again. The store is built with a
// retry interval of 1500 ms, and each wait of 1600 ms lies just beyond it.
TEST_F(SecretsFile, AKeyringThatAppearsLaterIsAskedAgainAndReceivesTheFile) {
  LogCapture log;
  auto keyring = std::make_unique<MemoryKeyring>();
  MemoryKeyring* ring = keyring.get();
  ring->available = false;
  // The keyring holds this token although it cannot be reached, so the delete below cannot remove
  // it at once. The removal has to be remembered until the keyring is back.
  ring->items.insert("zuvarento.refreshToken", "signed-out-token");
  SecretsPlugin plugin(platform::make_fallback_secret_store(std::move(keyring), platform::make_file_secret_store(path_),
                                                            std::chrono::milliseconds(1500)));
  ASSERT_TRUE(call(plugin, "set", {{"key", "zuvarento.posto.secret"}, {"value", "posto-s3cr3t"}})->value);
  ASSERT_TRUE(call(plugin, "delete", {{"key", "zuvarento.refreshToken"}})->value);
  EXPECT_EQ(file_items(path_).value("zuvarento.posto.secret").toString(), "posto-s3cr3t");

  // Until the interval has passed the file serves alone.
  ring->available = true;
  // The keyring is up again, but the interval still runs. An unchanged count shows that the store
  // answered from the file without trying it.
  const int asked = ring->asked;
  EXPECT_EQ(call(plugin, "get", {{"key", "zuvarento.posto.secret"}})->value->toString(), "posto-s3cr3t");
  EXPECT_EQ(ring->asked, asked);
  EXPECT_TRUE(ring->items.value("zuvarento.posto.secret").isNull());

  // Then the next call asks again: the file's value moves over, the removal is carried out.
  QTest::qWait(1600);
  EXPECT_EQ(call(plugin, "get", {{"key", "zuvarento.posto.secret"}})->value->toString(), "posto-s3cr3t");
  EXPECT_EQ(ring->items.value("zuvarento.posto.secret"), "posto-s3cr3t");
  // The read was for another key, yet the pending removal was carried out as well. Without it the
  // deleted token would show up again in the next read.
  EXPECT_FALSE(ring->items.contains("zuvarento.refreshToken"));
  EXPECT_FALSE(file_items(path_).contains("zuvarento.posto.secret"));
  EXPECT_TRUE(call(plugin, "get", {{"key", "zuvarento.refreshToken"}})->value->isNull());

  // Gone again and back again: the same road.
  ring->available = false;
  // This call finds the keyring gone, so the value must land in the file and the interval must
  // start afresh.
  ASSERT_TRUE(call(plugin, "set", {{"key", "zuvarento.idToken"}, {"value", "eyJ.second"}})->value);
  EXPECT_TRUE(file_items(path_).contains("zuvarento.idToken"));
  ring->available = true;
  QTest::qWait(1600);
  EXPECT_EQ(call(plugin, "get", {{"key", "zuvarento.idToken"}})->value->toString(), "eyJ.second");
  EXPECT_EQ(file_items(path_), QJsonObject{});

  // Covers the value moved first, the one moved on the second return and the one deleted. A
  // failure prints the whole line.
  for (const QString& line : LogCapture::lines()) {
    for (const char* secret : {"posto-s3cr3t", "eyJ.second", "signed-out-token"})
      EXPECT_FALSE(line.contains(secret)) << line.toStdString();
  }
}

TEST_F(SecretsFile, AValueTheKeyringRefusesStaysInTheFileAndStillReads) {
  {
    SecretsPlugin earlier(platform::make_file_secret_store(path_));
    ASSERT_TRUE(call(earlier, "set", {{"key", "zuvarento.idToken"}, {"value", "kept-token"}})->value);
    ASSERT_TRUE(call(earlier, "set", {{"key", "zuvarento.posto.secret"}, {"value", "moved"}})->value);
  }
  LogCapture log;
  auto keyring = std::make_unique<MemoryKeyring>();
  MemoryKeyring* ring = keyring.get();
  // The keyring stays available and rejects just this key, so the move succeeds for one secret and
  // fails for the other.
  ring->refused.insert("zuvarento.idToken");
  SecretsPlugin plugin(
      platform::make_fallback_secret_store(std::move(keyring), platform::make_file_secret_store(path_)));
  EXPECT_EQ(call(plugin, "get", {{"key", "zuvarento.posto.secret"}})->value->toString(), "moved");
  // The rejected secret must remain in the file, as dropping it after the failed move would lose
  // the only copy. The accepted one has left.
  EXPECT_EQ(file_items(path_), (QJsonObject{{"zuvarento.idToken", "kept-token"}}));
  ring->refused.clear();
  // The value must read back whether it is still in the file or has moved by now.
  EXPECT_EQ(call(plugin, "get", {{"key", "zuvarento.idToken"}})->value->toString(), "kept-token");
  // Something must have been logged, or the search below would pass without looking at a single
  // line.
  ASSERT_FALSE(LogCapture::lines().isEmpty());
  for (const QString& line : LogCapture::lines()) EXPECT_FALSE(line.contains("kept-token")) << line.toStdString();
}

}  // namespace
}  // namespace zuv::framework::plugins
