/*
 * Replaces a file in one call: atomic_write() settles the permission bits, fills and flushes a
 * temporary neighbour, then renames it. Any failure before or at the rename removes the temporary
 * file and returns the first error.
 */
#include "framework/plugins/atomic_file.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuv::framework::plugins {

namespace {
Status failure(const QString& path, int err) {
  return Status::fail(QStringLiteral("não foi possível gravar %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(err))));
}

// The umask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
unsigned default_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

bool write_all(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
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

Status atomic_write(const QString& path, const QByteArray& bytes, std::optional<unsigned> mode) {
  const QByteArray target = QFile::encodeName(path);
  const qsizetype slash = target.lastIndexOf('/');
  // For "/x" the slash is at 0 and left(0) would be empty, so the root is named outright.
  const QByteArray folder = slash <= 0 ? QByteArray("/") : target.left(slash);

  unsigned bits = mode.value_or(0);
  if (!mode) {
    struct stat st {};
    bits = ::stat(target.constData(), &st) == 0 ? (st.st_mode & 07777) : default_mode();
  }

  QByteArray temp = target + ".XXXXXX.tmp";
  // The 4 is the length of ".tmp"; mkstemps() replaces the X's before it, inside temp's own
  // buffer.
  const int fd = ::mkstemps(temp.data(), 4);
  if (fd < 0) return failure(path, errno);
  int err = 0;
  if (!write_all(fd, bytes) || ::fchmod(fd, bits) != 0 || ::fsync(fd) != 0) err = errno;
  // Closing can report a late write error, but must not hide an earlier one.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.constData(), target.constData()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.constData());
    return failure(path, err);
  }
  // The rename itself is durable only once the folder is flushed.
  const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return success();
}

}  // namespace zuv::framework::plugins
