/*
 * Makes file names and window titles out of free text, and decides which paths the viewer may
 * open. The text helpers walk code points through each_code_point, whose callback stops the walk
 * by returning false, so a cut never splits a surrogate pair. viewer_target resolves links first
 * and then tests folder, extension and file type on the resolved path, not on the one given.
 */
#include "print/pdf_names.h"

#include <QDir>
#include <QFileInfo>

namespace zuv::print {

namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Code points of a text, an unpaired surrogate kept as it is.
template <class F>
void each_code_point(const QString& text, F f) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      if (!f(QChar::surrogateToUcs4(c, text[i + 1]), text.mid(i, 2))) return;
      ++i;
    } else if (!f(char32_t(c.unicode()), QString(c))) {
      return;
    }
  }
}

QString first_code_points(const QString& text, int limit) {
  QString out;
  int n = 0;
  each_code_point(text, [&](char32_t, const QString& s) {
    if (n == limit) return false;
    out += s;
    ++n;
    return true;
  });
  return out;
}

// The longest start of `text` whose UTF-8 form fits in `bytes`, cut between code points.
QString within_bytes(const QString& text, int bytes) {
  QString out;
  int used = 0;
  each_code_point(text, [&](char32_t, const QString& s) {
    const int size = int(s.toUtf8().size());
    if (used + size > bytes) return false;
    out += s;
    used += size;
    return true;
  });
  return out;
}

}  // namespace

QString sanitize_file_name(const QString& name) {
  QString out;
  out.reserve(name.size());
  // Going by UTF-16 unit is enough: each replaced character fits in one unit, and surrogate halves
  // match no test, so pairs survive.
  for (QChar c : name) {
    char16_t u = c.unicode();
    bool bad = is_control(u) || u == u'"' || u == u'*' || u == u'/' || u == u':' || u == u'<' || u == u'>' ||
               u == u'?' || u == u'\\' || u == u'|';
    out += bad ? QChar(u'-') : c;
  }
  return out;
}

QString pdf_file_name(const QString& name) {
  // Sanitizing comes before trimming, so a trailing tab becomes "-" and stays. Both limits are
  // needed: 120 characters of three UTF-8 bytes make 360 bytes, of which the 206-byte limit keeps
  // 68 characters (204 bytes).
  QString base = within_bytes(first_code_points(sanitize_file_name(name).trimmed(), PDF_NAME_MAX_CHARS),
                              PDF_NAME_MAX_BYTES);
  if (base.isEmpty()) base = QStringLiteral("documento");
  return base + QStringLiteral(".pdf");
}

QString strip_control_chars(const QString& text, int limit) {
  QString out;
  int n = 0;
  each_code_point(text, [&](char32_t c, const QString& s) {
    // Skipped before the limit is tested, so control characters use up none of it.
    if (is_control(c)) return true;
    if (n == limit) return false;
    out += s;
    ++n;
    return true;
  });
  return out;
}

QString pdf_window_title(const QString& title) {
  QString t = strip_control_chars(title, PDF_TITLE_MAX_CHARS);
  return t.trimmed().isEmpty() ? QStringLiteral("Zuvarento") : t;
}

ViewerTarget viewer_target(const QString& path, const QString& cache_dir) {
  const QString refused = QStringLiteral("Só se abrem PDFs da própria app.");
  QFileInfo file(path);
  const QString canonical = path.isEmpty() ? QString() : file.canonicalFilePath();
  if (canonical.isEmpty() || !file.isReadable()) return ViewerTarget::fail(QStringLiteral("O PDF não foi encontrado."));

  QString folder = QFileInfo(cache_dir).canonicalFilePath();
  // A folder that does not exist has no canonical path, so its cleaned form is compared instead.
  if (folder.isEmpty()) folder = QDir::cleanPath(cache_dir);
  // Component by component: "/x/app" does not contain "/x/app-old/a.pdf".
  const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
  if (folder.isEmpty() || !canonical.startsWith(prefix)) return ViewerTarget::fail(refused);

  const QString last = QFileInfo(canonical).fileName();
  const qsizetype dot = last.lastIndexOf(u'.');
  // Refuses both a name without a dot (-1) and one that is nothing but an extension, such as
  // ".pdf" (0).
  if (dot <= 0) return ViewerTarget::fail(refused);
  QString ext = last.mid(dot + 1);
  for (QChar& c : ext)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  // The isFile test turns away a folder whose name ends in ".pdf".
  if (ext != QStringLiteral("pdf") || !QFileInfo(canonical).isFile()) return ViewerTarget::fail(refused);

  QUrl url = QUrl::fromLocalFile(canonical);
  if (!url.isValid()) return ViewerTarget::fail(QStringLiteral("Caminho do PDF inválido."));
  return ViewerTarget::ok(url);
}

}  // namespace zuv::print
