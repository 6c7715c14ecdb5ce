// A file written in pieces that appears at its path only whole. The pieces go to a temporary file
// in the target's folder (unnamed where the file system allows it, so even a crash leaves nothing
// behind); `finish` flushes it and renames it over the target. Dropped before `finish`, the
// temporary file goes with it: a cancelled or failed save leaves no file, and an older file of
// that name is left as it was.
#pragma once

#include "framework/plugins/nofollow_fs.h"
#include "base/outcome.h"
#include "framework/plugins/resource_table.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace zuv::framework::plugins {

class StagedFile final : public Resource {
 public:
  // `name` is one component inside the open folder `folder`; `shown` is the path errors name.
  static Outcome<std::shared_ptr<StagedFile>> create(Fd folder, const QString& name, const QString& shown);
  ~StagedFile() override;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  Status append(const QByteArray& bytes);
  // Flushes the bytes and puts the file in place. After it, or after any failure, nothing more
  // is written and the temporary file is gone.
  Status finish();
  qint64 written() const { return written_; }

 private:
  StagedFile(Fd folder, Fd file, QByteArray temp_name, QByteArray target, QString shown);
  Status fail(int err);
  void discard();

  Fd folder_;
  Fd file_;
  QByteArray temp_name_;  // empty while the temporary file has no name
  QByteArray target_;
  QString shown_;
  qint64 written_ = 0;
  bool placed_ = false;
};

}  // namespace zuv::framework::plugins
