// Folder access that follows no symbolic link. A path checked against a scope is opened from
// "/" one component at a time with O_NOFOLLOW, so a link put in place after the check (or one
// the check never saw) is refused instead of followed.
#pragma once

#include <QString>

namespace zuv::framework::plugins {

// An open file descriptor, closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

struct OpenedFolder {
  Fd fd;
  int error = 0;  // errno when the folder could not be opened (ENOENT, ELOOP, ENOTDIR, ...)
  explicit operator bool() const { return fd.get() >= 0; }
};

// Opens the absolute folder `folder`. With `create`, missing components are made (mode 0777
// less the umask).
OpenedFolder open_folder_nofollow(const QString& folder, bool create);

}  // namespace zuv::framework::plugins
