/*
 * Writes a file through a temporary one in the same folder and renames it over the target at the
 * end. create opens the temporary file, append adds bytes to it in order, and finish sets the
 * mode, flushes and renames. An error while writing or placing goes through fail, which discards
 * the temporary file and closes the descriptor, so later calls are refused. The work is relative
 * to the open folder descriptor, not to a path that could change meaning meanwhile.
 */
#include "framework/plugins/staged_file.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuv::framework::plugins {

namespace {
QString failure_text(const QString& shown, int err) {
  return QStringLiteral("não foi possível gravar %1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(err)));
}

// At most 22 bytes (5 + 13 base-36 digits + 4), whatever the length of the target's name.
QByteArray temp_name() { return ".zuv-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp"; }

// A replaced regular file passes on its permissions. Otherwise the usual default applies: with a
// umask of 022, 0666 becomes 0644.
unsigned mode_for(int folder, const QByteArray& target) {
  struct stat st {};
  if (::fstatat(folder, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}
}  // namespace

StagedFile::StagedFile(Fd folder, Fd file, QByteArray temp, QByteArray target, QString shown)
    : folder_(std::move(folder)),
      file_(std::move(file)),
      temp_name_(std::move(temp)),
      target_(std::move(target)),
      shown_(std::move(shown)) {}

Outcome<std::shared_ptr<StagedFile>> StagedFile::create(Fd folder, const QString& name, const QString& shown) {
  using Result = Outcome<std::shared_ptr<StagedFile>>;
  const QByteArray target = QFile::encodeName(name);
  // Unnamed first: it vanishes with the process if the save never ends.
  int fd = ::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  QByteArray temp;
  // Runs only when the unnamed file could not be opened. A name already taken is tried again with
  // a new one; other errors end the loop.
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    temp = temp_name();
    fd = ::openat(folder.get(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Result::fail(failure_text(shown, errno));
  return Result::ok(std::shared_ptr<StagedFile>(new StagedFile(std::move(folder), Fd(fd), temp, target, shown)));
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  file_ = Fd();
  // Once the rename is done the temporary name no longer belongs to this object, so it must not be
  // removed.
  if (!placed_ && !temp_name_.isEmpty()) ::unlinkat(folder_.get(), temp_name_.constData(), 0);
  temp_name_.clear();
}

// The error number arrives by value, so the close and unlink in discard cannot change what is
// reported.
Status StagedFile::fail(int err) {
  discard();
  return Status::fail(failure_text(shown_, err));
}

Status StagedFile::append(const QByteArray& bytes) {
  if (file_.get() < 0) return Status::fail(QStringLiteral("%1 já foi fechado").arg(shown_));
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. A result
    // of 0 counts as a full disk, or the loop might not end.
    const ssize_t n = ::write(file_.get(), p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
    p += n;
    left -= n;
    written_ += n;
  }
  return success();
}

Status StagedFile::finish() {
  if (file_.get() < 0) return Status::fail(QStringLiteral("%1 já foi fechado").arg(shown_));
  // The bytes must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fchmod(file_.get(), mode_for(folder_.get(), target_)) != 0 || ::fsync(file_.get()) != 0) return fail(errno);
  if (temp_name_.isEmpty()) {
    // An unnamed file gets a name of its own first: linkat never replaces, rename does.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file_.get());
    for (int attempt = 0; temp_name_.isEmpty() && attempt < 16; ++attempt) {
      const QByteArray temp = temp_name();
      if (::linkat(AT_FDCWD, self.constData(), folder_.get(), temp.constData(), AT_SYMLINK_FOLLOW) == 0) {
        temp_name_ = temp;
      } else if (errno != EEXIST) {
        return fail(errno);
      }
    }
    if (temp_name_.isEmpty()) return fail(EEXIST);
  }
  if (::renameat(folder_.get(), temp_name_.constData(), folder_.get(), target_.constData()) != 0) return fail(errno);
  // Set before anything else, so that the destructor leaves the placed file alone.
  placed_ = true;
  temp_name_.clear();
  file_ = Fd();
  // The rename itself is durable only once the folder is flushed.
  ::fsync(folder_.get());
  return success();
}

}  // namespace zuv::framework::plugins
