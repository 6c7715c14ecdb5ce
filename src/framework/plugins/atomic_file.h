// Whole-file replacement that never leaves a half-written file: the bytes go to a temporary
// file in the same folder, are flushed to the disk, and the temporary file is renamed over the
// target. Readers see the old file or the new one, never a mix.
#pragma once

#include "framework/plugins/outcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zuv::framework::plugins {

// mode: the new file's permission bits; nullopt keeps those of an existing target, or gives
// 0666 less the umask for a new one. The temporary file is created 0600, so a secret is never
// readable by others even for a moment.
Status atomic_write(const QString& path, const QByteArray& bytes, std::optional<unsigned> mode = {});

}  // namespace zuv::framework::plugins
