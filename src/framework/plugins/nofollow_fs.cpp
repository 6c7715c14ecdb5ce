/*
 * Walks an absolute path from the root, each folder opened relative to the one before, and hands
 * the last descriptor to the caller in a move-only owner.
 */
#include "framework/plugins/nofollow_fs.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuv::framework::plugins {

namespace {
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

OpenedFolder failed(int err) { return {Fd(), err}; }
}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before being replaced, or every step of the folder walk would
    // leak one.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedFolder open_folder_nofollow(const QString& folder, bool create) {
  if (!folder.startsWith(QLatin1Char('/'))) return failed(EINVAL);
  Fd current(::open("/", kFolderFlags));
  if (current.get() < 0) return failed(errno);
  for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const QByteArray name = QFile::encodeName(part);
    if (name == "." || name == "..") return failed(EINVAL);
    int fd = ::openat(current.get(), name.constData(), kFolderFlags);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is accepted because another process may make the folder first; the openat that
      // follows still refuses a link or a file there.
      if (::mkdirat(current.get(), name.constData(), 0777) != 0 && errno != EEXIST) return failed(errno);
      fd = ::openat(current.get(), name.constData(), kFolderFlags);
    }
    if (fd < 0) return failed(errno);
    current = Fd(fd);
  }
  return {std::move(current), 0};
}

}  // namespace zuv::framework::plugins
