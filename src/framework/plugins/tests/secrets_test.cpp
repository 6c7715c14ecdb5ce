#include "fake_host.h"
#include "framework/plugins/secrets_plugin.h"
#include "platform/secrets/secret_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zuv::framework::plugins {
namespace {

using platform::SecretOutcome;
using platform::SecretStore;
using test::FakeApp;
using test::run;

unsigned mode_of(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A keyring stand-in: a map, or "no keyring" when `available` is false.
class MemoryKeyring final : public SecretStore {
 public:
  void read(const QString& key, platform::SecretDone done) override {
    if (!available) return done(SecretOutcome::failed(SecretOutcome::Kind::Unavailable, "no keyring"));
    done(SecretOutcome::ok(items.contains(key) ? std::optional(items.value(key)) : std::nullopt));
  }
  void write(const QString& key, const QString& value, platform::SecretDone done) override {
    if (!available) return done(SecretOutcome::failed(SecretOutcome::Kind::Unavailable, "no keyring"));
    items.insert(key, value);
    done(SecretOutcome::ok());
  }
  void remove(const QString& key, platform::SecretDone done) override {
    if (!available) return done(SecretOutcome::failed(SecretOutcome::Kind::Unavailable, "no keyring"));
    items.remove(key);
    done(SecretOutcome::ok());
  }
  bool available = true;
  QMap<QString, QString> items;
};

class SecretsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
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
  EXPECT_TRUE(call(plugin, "get", {{"key", "zuvarento.idToken"}})->value->isNull());
  ASSERT_TRUE(call(plugin, "set", {{"key", "zuvarento.idToken"}, {"value", "eyJ.token"}})->value);
  ASSERT_TRUE(call(plugin, "set", {{"key", "zuvarento.posto.secret"}, {"value", "s3cr3t"}})->value);
  EXPECT_EQ(mode_of(path_), 0600u);
  EXPECT_EQ(mode_of(folder_), 0700u);

  // A new store over the same file (the next run) reads what was written.
  SecretsPlugin again(platform::make_file_secret_store(path_));
  EXPECT_EQ(call(again, "get", {{"key", "zuvarento.idToken"}})->value->toString(), "eyJ.token");
  ASSERT_TRUE(call(again, "delete", {{"key", "zuvarento.idToken"}})->value->isNull());
  EXPECT_TRUE(call(again, "get", {{"key", "zuvarento.idToken"}})->value->isNull());
  EXPECT_EQ(call(again, "get", {{"key", "zuvarento.posto.secret"}})->value->toString(), "s3cr3t");
  EXPECT_TRUE(call(again, "delete", {{"key", "never.set"}})->value->isNull());
  EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden), QStringList{"secrets.json"});
}

TEST_F(SecretsFile, DamagedFileReadsAsEmptyAndIsRepairedByTheNextWrite) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  QFile f(path_);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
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
  const QJsonValue bad_keys[] = {"", QString(129, 'a'), "com espaço", "a/b", "../x", QString::fromUtf8("chave€"), 7};
  for (const QJsonValue& key : bad_keys) {
    for (const char* cmd : {"get", "set", "delete"}) {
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
  ASSERT_TRUE(c->error);
  EXPECT_FALSE(c->error->contains("TOKEN-VALUE-123"));
}

TEST_F(SecretsFile, FallbackUsesTheKeyringWhileOneAnswers) {
  auto keyring = std::make_unique<MemoryKeyring>();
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
  keyring->available = false;
  SecretsPlugin plugin(
      platform::make_fallback_secret_store(std::move(keyring), platform::make_file_secret_store(path_)));
  ASSERT_TRUE(call(plugin, "set", {{"key", "a"}, {"value", "1"}})->value);
  EXPECT_EQ(call(plugin, "get", {{"key", "a"}})->value->toString(), "1");
  EXPECT_EQ(mode_of(path_), 0600u);
  ASSERT_TRUE(call(plugin, "delete", {{"key", "a"}})->value);
  EXPECT_TRUE(call(plugin, "get", {{"key", "a"}})->value->isNull());
}

TEST_F(SecretsFile, FallbackFindsWhatARunWithoutKeyringLeftAndMovesItOnWrite) {
  // An earlier run without keyring wrote the file.
  ASSERT_TRUE(call(*std::make_unique<SecretsPlugin>(platform::make_file_secret_store(path_)), "set",
                   {{"key", "zuvarento.idToken"}, {"value", "old"}})
                  ->value);
  auto keyring = std::make_unique<MemoryKeyring>();
  MemoryKeyring* ring = keyring.get();
  SecretsPlugin plugin(
      platform::make_fallback_secret_store(std::move(keyring), platform::make_file_secret_store(path_)));
  EXPECT_EQ(call(plugin, "get", {{"key", "zuvarento.idToken"}})->value->toString(), "old");
  ASSERT_TRUE(call(plugin, "set", {{"key", "zuvarento.idToken"}, {"value", "new"}})->value);
  EXPECT_EQ(ring->items.value("zuvarento.idToken"), "new");
  // The old copy is gone from the file, so a later keyring-less read cannot revive it.
  SecretsPlugin file_only(platform::make_file_secret_store(path_));
  EXPECT_TRUE(call(file_only, "get", {{"key", "zuvarento.idToken"}})->value->isNull());
}

}  // namespace
}  // namespace zuv::framework::plugins
