// The secret store where no keyring runs: one JSON object in a file of mode 0600 inside a
// folder of mode 0700, replaced atomically on every change.
#include "platform/files/atomic_file.h"
#include "platform/secrets/secret_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zuv::platform {

namespace {
using Kind = SecretOutcome::Kind;

class FileSecretStore final : public SecretStore {
 public:
  explicit FileSecretStore(QString path) : path_(std::move(path)) {}

  void read(const QString& key, SecretDone done) override {
    const QJsonValue v = load().value(key);
    done(SecretOutcome::ok(v.isString() ? std::optional<QString>(v.toString()) : std::nullopt));
  }

  void write(const QString& key, const QString& value, SecretDone done) override {
    QJsonObject all = load();
    all.insert(key, value);
    done(save(all));
  }

  void remove(const QString& key, SecretDone done) override {
    QJsonObject all = load();
    if (!all.contains(key)) return done(SecretOutcome::ok());
    all.remove(key);
    done(save(all));
  }

  void keys(KeysDone done) override { done(load().keys()); }

 private:
  // An unreadable or damaged file holds nothing; it is replaced on the next write.
  QJsonObject load() const {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }

  SecretOutcome save(const QJsonObject& all) const {
    const QString folder_path = path_.left(path_.lastIndexOf(QLatin1Char('/')));
    QDir().mkpath(QFileInfo(folder_path).path());
    const QByteArray folder = QFile::encodeName(folder_path);
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
      return SecretOutcome::failed(Kind::Failed, QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::chmod(folder.constData(), 0700);
    auto written = atomic_write(path_, QJsonDocument(all).toJson(QJsonDocument::Compact), 0600);
    if (!written) return SecretOutcome::failed(Kind::Failed, written.error());
    return SecretOutcome::ok();
  }

  QString path_;
};
}  // namespace

std::unique_ptr<SecretStore> make_file_secret_store(const QString& path) {
  return std::make_unique<FileSecretStore>(path);
}

}  // namespace zuv::platform
