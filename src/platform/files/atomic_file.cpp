/*
 * Replaces a file in one step: the bytes go to a temporary file in the same folder, are flushed,
 * and are renamed over the target. Readers find either the old content or the new, and a failure
 * before the rename leaves the old file untouched. atomic_write opens the folder and
 * atomic_write_at works relative to that descriptor.
 */
#include "platform/files/atomic_file.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuv::platform {

namespace {
Status failure(const QString& path, int err) {
  return Status::fail(
      QStringLiteral("não foi possível gravar %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
}

unsigned default_mode() {
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

bool write_all(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}
}  // namespace

Status atomic_write_at(int folder_fd, const QString& name, const QByteArray& bytes, std::optional<unsigned> mode,
                       const QString& shown) {
  const QByteArray target = QFile::encodeName(name);
  unsigned bits = mode.value_or(0);
  if (!mode) {
    struct stat st {};
    // Without a given mode, an existing regular file keeps its permission bits.
    bits = ::fstatat(folder_fd, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
               ? (st.st_mode & 07777)
               : default_mode();
  }

  QByteArray temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = ".zuv-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp";
    // O_EXCL refuses a name already in use, and 0600 keeps the content private until fchmod sets
    // the final bits.
    fd = ::openat(folder_fd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failure(shown, errno);
  int err = 0;
  // The flush must come before the rename, or a crash could leave the target's name on incomplete
  // content.
  if (!write_all(fd, bytes) || ::fchmod(fd, bits) != 0 || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::renameat(folder_fd, temp.constData(), folder_fd, target.constData()) != 0) err = errno;
  if (err != 0) {
    ::unlinkat(folder_fd, temp.constData(), 0);
    return failure(shown, err);
  }
  // The rename itself is durable only once the folder is flushed.
  ::fsync(folder_fd);
  return success();
}

Status atomic_write(const QString& path, const QByteArray& bytes, std::optional<unsigned> mode) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  // "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt" gives "/x".
  const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
  const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failure(path, errno);
  Status written = atomic_write_at(dir, path.mid(slash + 1), bytes, mode, path);
  ::close(dir);
  return written;
}

}  // namespace zuv::platform
