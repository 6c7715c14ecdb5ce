#include "framework/plugins/fs_plugin.h"

#include "platform/files/atomic_file.h"
#include "framework/args.h"
#include "framework/plugins/nofollow_fs.h"
#include "framework/plugins/path_rules.h"
#include "framework/plugins/scope_check.h"
#include "framework/plugins/staged_file.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuv::framework::plugins {

namespace {
// The checked path as the kernel will see it, and the open folder it lies in. Every name the
// page gave is checked, so a strange folder name cannot slip in as a step of the path either.
std::optional<QString> checked_target(AppHandle& app, Call& call, const QString& path) {
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (!is_plain_file_name(part)) {
      call.reject(QStringLiteral("nome de ficheiro inválido: %1").arg(path));
      return std::nullopt;
    }
  }
  auto target = allowed_fs_path(call.scope(), app, path);
  if (!target) {
    call.reject(target.error());
    return std::nullopt;
  }
  if (target.value() == QLatin1String("/")) {
    call.reject(QStringLiteral("caminho não permitido: %1").arg(path));
    return std::nullopt;
  }
  return target.value();
}

// Adds the bytes at the end of the regular file `name` of the open folder (made when missing); a
// link there is refused, never followed.
Status append_at(int folder_fd, const QString& name, const QByteArray& bytes, const QString& shown) {
  const QByteArray encoded = QFile::encodeName(name);
  const int fd = ::openat(folder_fd, encoded.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Status::fail(QStringLiteral("não foi possível gravar %1").arg(shown));
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  for (qsizetype at = 0; ok && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += n;
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) return Status::fail(QStringLiteral("não foi possível gravar %1").arg(shown));
  return success();
}

std::optional<QByteArray> base64_arg(Call& call, const QString& key) {
  const auto data = string_arg(call, key);
  if (!data) return std::nullopt;
  auto bytes = QByteArray::fromBase64Encoding(data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!bytes) {
    call.reject(argument_error(call.command(), key, QStringLiteral("expected Base64 text")));
    return std::nullopt;
  }
  return *bytes;
}

// The folder of a file about to be written, opened without following links, and the file's name
// in it. Refused (and the call answered) when the folder is missing or not allowed, or the name is a
// folder.
struct WriteTarget {
  OpenedFolder folder;
  QString name;
};

std::optional<WriteTarget> write_target(Call& call, const QString& target, const QString& shown) {
  WriteTarget out{open_folder_nofollow(path_dirname(target), false), path_basename(target)};
  if (!out.folder) {
    call.reject(out.folder.error == ENOENT ? QStringLiteral("a pasta de %1 não existe").arg(shown)
                                           : QStringLiteral("caminho não permitido: %1").arg(shown));
    return std::nullopt;
  }
  struct stat st {};
  if (::fstatat(out.folder.fd.get(), QFile::encodeName(out.name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    call.reject(QStringLiteral("%1 é uma pasta").arg(shown));
    return std::nullopt;
  }
  return out;
}

void write_file(AppHandle& app, Call& call) {
  const auto path = string_arg(call, QStringLiteral("path"));
  if (!path) return;
  const auto bytes = base64_arg(call, QStringLiteral("data"));
  if (!bytes) return;
  const auto options = optional_object_arg(call, QStringLiteral("options"));
  if (!options) return;
  const bool append = options->value(QLatin1String("append")).toBool(false);
  const auto target = checked_target(app, call, *path);
  if (!target) return;
  auto at = write_target(call, *target, *path);
  if (!at) return;
  const int folder = at->folder.fd.get();
  const QString& name = at->name;
  if (append) {
    // A large file comes in pieces: the first replaces the file whole, the rest are added to it.
    if (auto added = append_at(folder, name, *bytes, *path); !added) {
      call.reject(added.error());
      return;
    }
    call.resolve(QJsonValue::Null);
    return;
  }
  if (auto written = platform::atomic_write_at(folder, name, *bytes, std::nullopt, *path); !written) {
    call.reject(written.error());
    return;
  }
  call.resolve(QJsonValue::Null);
}

// A file opened for writing is staged (see StagedFile): nothing is at its path until the write
// that finishes it. The answer is the number the page writes to.
constexpr std::size_t kMaxOpenFiles = 16;

void open_file(AppHandle& app, Call& call, ResourceTable& resources) {
  const auto path = string_arg(call, QStringLiteral("path"));
  if (!path) return;
  const auto options = optional_object_arg(call, QStringLiteral("options"));
  if (!options) return;
  if (!options->value(QLatin1String("write")).toBool(false) || options->value(QLatin1String("read")).toBool(false) ||
      options->value(QLatin1String("append")).toBool(false)) {
    call.reject(QStringLiteral("só se abre um ficheiro para o gravar de novo: %1").arg(*path));
    return;
  }
  const auto target = checked_target(app, call, *path);
  if (!target) return;
  // Each open file holds a descriptor and a temporary file until it is finished or closed.
  if (resources.count_as<StagedFile>() >= kMaxOpenFiles) {
    call.reject(QStringLiteral("demasiados ficheiros abertos para gravar: %1").arg(*path));
    return;
  }
  auto at = write_target(call, *target, *path);
  if (!at) return;
  auto staged = StagedFile::create(std::move(at->folder.fd), at->name, *path);
  if (!staged) {
    call.reject(staged.error());
    return;
  }
  call.resolve(resources.add(staged.value()));
}

// Adds the bytes to an open file; with `finish` the file is then put in place whole. A file that
// is finished or fails is dropped at once, its temporary file with it.
void write_piece(Call& call, ResourceTable& resources) {
  const auto rid = integer_arg(call, QStringLiteral("rid"));
  if (!rid) return;
  const auto bytes = base64_arg(call, QStringLiteral("data"));
  if (!bytes) return;
  const auto options = optional_object_arg(call, QStringLiteral("options"));
  if (!options) return;
  const auto file = resources.get_as<StagedFile>(*rid);
  if (!file) {
    call.reject(QStringLiteral("recurso inexistente: %1").arg(*rid));
    return;
  }
  Status done = file->append(*bytes);
  if (done && options->value(QLatin1String("finish")).toBool(false)) done = file->finish();
  if (!done || options->value(QLatin1String("finish")).toBool(false)) resources.close(*rid);
  if (!done) {
    call.reject(done.error());
    return;
  }
  call.resolve(static_cast<double>(bytes->size()));
}

void make_dir(AppHandle& app, Call& call) {
  const auto path = string_arg(call, QStringLiteral("path"));
  if (!path) return;
  const auto options = optional_object_arg(call, QStringLiteral("options"));
  if (!options) return;
  const bool recursive = options->value(QLatin1String("recursive")).toBool(false);
  const auto target = checked_target(app, call, *path);
  if (!target) return;
  const QString cannot = QStringLiteral("não foi possível criar a pasta %1").arg(*path);
  if (recursive) {
    if (!open_folder_nofollow(*target, true)) {
      call.reject(cannot);
      return;
    }
    call.resolve(QJsonValue::Null);
    return;
  }
  const OpenedFolder parent = open_folder_nofollow(path_dirname(*target), false);
  if (!parent) {
    call.reject(cannot);
    return;
  }
  if (::mkdirat(parent.fd.get(), QFile::encodeName(path_basename(*target)).constData(), 0777) != 0) {
    call.reject(errno == EEXIST ? QStringLiteral("já existe: %1").arg(*path) : cannot);
    return;
  }
  call.resolve(QJsonValue::Null);
}
}  // namespace

bool FsPlugin::invoke(AppHandle& app, const QString& cmd, CallPtr call) {
  if (cmd == QLatin1String("write_file")) {
    write_file(app, *call);
  } else if (cmd == QLatin1String("mkdir")) {
    make_dir(app, *call);
  } else if (cmd == QLatin1String("open")) {
    open_file(app, *call, *resources_);
  } else if (cmd == QLatin1String("write")) {
    write_piece(*call, *resources_);
  } else {
    return false;
  }
  return true;
}

}  // namespace zuv::framework::plugins
