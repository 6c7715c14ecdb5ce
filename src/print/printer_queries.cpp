/*
 * Reads names and ports from the spooler and decides whether a printer really writes to a file.
 * Text that is not valid UTF-16 is either repaired (the default name, a driver, a port) or left
 * out (an enumerated name). pdf_printer_port opens the printer, reads its record, and leaves the
 * decision to classify_printer_port, which works on two strings alone.
 */
#include "print/printer_queries.h"

#include <QDir>
#include <QUrl>

namespace zuv::print {

namespace {
constexpr int kMaxPortText = 1024;

bool has_unpaired_surrogate(const QString& s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i].isHighSurrogate()) {
      if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate()) return true;
      ++i;
    } else if (s[i].isLowSurrogate()) {
      return true;
    }
  }
  return false;
}

QString lenient(QString s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    // A valid pair is stepped over whole; a lone half becomes U+FFFD, so the length never changes.
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
      ++i;
    else if (s[i].isSurrogate())
      s[i] = QChar::ReplacementCharacter;
  }
  return s;
}

// Touches only A to Z, whatever the locale: "CUPS-PDF" becomes "cups-pdf".
QString ascii_lower(QString s) {
  for (QChar& c : s)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  return s;
}
}  // namespace

std::optional<QString> default_printer(spooler::Spooler& sp) {
  auto name = sp.default_printer();
  if (!name || name->isEmpty()) return std::nullopt;
  return lenient(*name);
}

QStringList list_printers(spooler::Spooler& sp) {
  QStringList names;
  if (auto def = default_printer(sp)) names << *def;
  if (auto enumerated = sp.enumerate_printers()) {
    for (const QString& name : *enumerated) {
      // The default is already in the list, so its second appearance is dropped here.
      if (name.isEmpty() || has_unpaired_surrogate(name) || names.contains(name)) continue;
      names << name;
    }
  }
  return names;
}

PrinterFile classify_printer_port(const QString& driver, const QString& port) {
  if (!ascii_lower(driver.left(kMaxPortText)).contains(QStringLiteral("pdf"))) return {};
  const QString uri = port.left(kMaxPortText);
  const QString scheme = ascii_lower(uri.section(u':', 0, 0));
  if (!uri.contains(u':')) return {};
  if (scheme == QStringLiteral("file")) {
    // "file:/p" and "file:///p"; a relative or host-qualified address names no local file.
    const QUrl url(uri);
    const QString path = url.isValid() && url.host().isEmpty() ? url.path(QUrl::FullyDecoded) : QString();
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return {};
    return {PrinterFile::Kind::Path, path};
  }
  if (scheme == QStringLiteral("cups-pdf")) return {PrinterFile::Kind::SpoolerFile, {}};
  return {};
}

PrinterFile pdf_printer_port(spooler::Spooler& sp, const std::optional<QString>& printer) {
  if (!printer) return {};
  auto handle = sp.open_printer(*printer);
  if (!handle) return {};
  auto info = sp.printer_info(*handle);
  // Closed before `info` is checked, so a failed read leaves no handle open either.
  sp.close_printer(*handle);
  if (!info) return {};
  return classify_printer_port(lenient(info->driver), lenient(info->port));
}

}  // namespace zuv::print
