// Pure rules of the PDF commands: the PDF file name made from a wanted name, the viewer
// window's title, and which paths the viewer may open.
#pragma once

#include "base/outcome.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace zuv::print {

inline constexpr int PDF_NAME_MAX_CHARS = 120;
// A file name holds at most 255 bytes; the PDF is first written under its name plus ".pdf"
// plus a temporary suffix (".<stamp>.part", the stamp at most 39 digits), so the name itself
// keeps at most this many UTF-8 bytes.
inline constexpr int PDF_TEMP_SUFFIX_MAX_BYTES = 1 + 39 + 5;
inline constexpr int PDF_NAME_MAX_BYTES = 255 - 4 - PDF_TEMP_SUFFIX_MAX_BYTES;
inline constexpr int PDF_TITLE_MAX_CHARS = 150;

// Characters that cannot stand in a file name, and control characters, become "-" each.
QString sanitize_file_name(const QString& name);
// sanitize, trim, keep PDF_NAME_MAX_CHARS code points and at most PDF_NAME_MAX_BYTES bytes
// (whole code points), "documento" when empty, add ".pdf".
QString pdf_file_name(const QString& name);

// Skips control characters (Cc) and keeps at most `limit` code points of the others.
QString strip_control_chars(const QString& text, int limit);
// The stripped title, or "Zuvarento" when it is blank.
QString pdf_window_title(const QString& title);

// The viewer's address of the file, or the refusal text.
using ViewerTarget = Outcome<QUrl>;
// Decides whether `path` may be shown in the viewer: an existing PDF file whose canonical
// path lies beneath `cache_dir` (links followed, ".." settled).
ViewerTarget viewer_target(const QString& path, const QString& cache_dir);

}  // namespace zuv::print
