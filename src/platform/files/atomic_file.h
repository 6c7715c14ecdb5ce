// Whole-file replacement that never leaves a half-written file: the bytes go to a temporary
// file in the same folder, are flushed to the disk, and the temporary file is renamed over the
// target. Readers see the old file or the new one, never a mix.
#pragma once

#include "base/outcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zuv::platform {

// mode: the new file's permission bits; nullopt keeps those of an existing target, or gives
// 0666 less the umask for a new one. The temporary file is created 0600, so a secret is never
// readable by others even for a moment.
Status atomic_write(const QString& path, const QByteArray& bytes, std::optional<unsigned> mode = {});

// The same inside the open folder `folder_fd`, for the entry `name` (one component). The
// temporary file has a short name of its own, so any name up to the system's limit works; a
// link at `name` is replaced, never followed. `shown` is the path the error names.
Status atomic_write_at(int folder_fd, const QString& name, const QByteArray& bytes, std::optional<unsigned> mode,
                       const QString& shown);

}  // namespace zuv::platform
