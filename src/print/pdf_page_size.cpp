/*
 * Rewrites the page boxes inside a finished PDF and repairs the byte offsets that this shifts.
 * with_exact_page_size finds the cross-reference table, collects the box replacements as edits,
 * reads the table's entries, and only then changes a copy. Until that point every offset refers to
 * the old bytes, and a table it cannot parse returns the input as it was. set_exact_page_size does
 * the same to a file.
 */
#include "print/pdf_page_size.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <vector>

namespace zuv::print {

namespace {

QByteArray points(double mm) {
  // Four decimals, then trailing zeros go: 80 mm gives "226.7717" and 254 mm gives "720". The
  // point stops the loop, so zeros of the whole part stay.
  QByteArray text = QByteArray::number(mm * 72 / 25.4, 'f', 4);
  while (text.endsWith('0')) text.chop(1);
  if (text.endsWith('.')) text.chop(1);
  return text;
}

struct Edit {
  qsizetype at = 0;  // where the old text began
  qsizetype old_size = 0;
  QByteArray text;
};

// Where a byte of the old document is in the new one.
qsizetype moved(qsizetype offset, const std::vector<Edit>& edits) {
  qsizetype shift = 0;
  for (const Edit& e : edits)
    if (e.at < offset) shift += e.text.size() - e.old_size;
  return offset + shift;
}

}  // namespace

QByteArray with_exact_page_size(const QByteArray& pdf, double width_mm, double height_mm) {
  static const QRegularExpression box(QStringLiteral(
      R"(/(MediaBox|CropBox|TrimBox|BleedBox|ArtBox)\s*\[\s*([-+\d.]+)\s+([-+\d.]+)\s+[-+\d.]+\s+[-+\d.]+\s*\])"));
  static const QRegularExpression start_xref(QStringLiteral(R"(startxref\s+(\d+))"));
  // Latin-1 keeps one character per byte, so offsets in the text are offsets in the file.
  const QString text = QString::fromLatin1(pdf);

  qsizetype xref_at = -1;
  qsizetype start_number_at = -1, start_number_size = 0;
  for (auto it = start_xref.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    // Each match overwrites the one before, so the last startxref in the file wins, as it does for
    // PDF readers.
    xref_at = m.captured(1).toLongLong();
    start_number_at = m.capturedStart(1);
    start_number_size = m.capturedLength(1);
  }
  if (xref_at < 0 || xref_at >= pdf.size() || !pdf.mid(xref_at, 4).startsWith("xref")) return pdf;

  std::vector<Edit> edits;
  const QByteArray w = points(width_mm), h = points(height_mm);
  for (auto it = box.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    // Matches come in rising order, so edits stays sorted, and every edit lies before the table.
    if (m.capturedStart() >= xref_at) break;
    // The lower-left corner is kept and the size added to it: with x = 10 and a width of 80 mm the
    // right edge becomes 236.7717.
    const double x = m.captured(2).toDouble(), y = m.captured(3).toDouble();
    QByteArray replaced = "/" + m.captured(1).toLatin1() + " [" + m.captured(2).toLatin1() + ' ' +
                          m.captured(3).toLatin1() + ' ' + (x == 0 ? w : points(x * 25.4 / 72 + width_mm)) + ' ' +
                          (y == 0 ? h : points(y * 25.4 / 72 + height_mm)) + ']';
    edits.push_back({m.capturedStart(), m.capturedLength(), replaced});
  }
  if (edits.empty()) return pdf;

  // The table's entries: "0000012345 00000 n" lines under "first count" headers.
  std::vector<std::pair<qsizetype, qsizetype>> entries;  // where the offset is, the offset
  qsizetype pos = xref_at + 4;
  auto skip_space = [&] {
    while (pos < pdf.size() && (pdf[pos] == ' ' || pdf[pos] == '\r' || pdf[pos] == '\n')) ++pos;
  };
  auto number = [&](qsizetype& out) {
    const qsizetype begin = pos;
    while (pos < pdf.size() && pdf[pos] >= '0' && pdf[pos] <= '9') ++pos;
    if (pos == begin) return false;
    out = pdf.mid(begin, pos - begin).toLongLong();
    return true;
  };
  for (;;) {
    skip_space();
    qsizetype first = 0, count = 0;
    if (!number(first)) break;  // "trailer"
    skip_space();
    if (!number(count)) return pdf;
    for (qsizetype i = 0; i < count; ++i) {
      skip_space();
      // An entry is 18 bytes before its line end: ten digits, a space, five digits, a space and a
      // letter at index 17. Only "n" entries hold a byte offset to move.
      if (pos + 18 > pdf.size()) return pdf;
      const qsizetype at = pos;
      qsizetype offset = 0;
      if (!number(offset) || pos - at != 10) return pdf;
      if (pdf[at + 17] == 'n') entries.emplace_back(at, offset);
      pos = at + 18;
    }
  }

  QByteArray out = pdf;
  // Padding back to ten digits keeps the table's size: 12345 moved by 4 becomes "0000012349".
  for (const auto& [at, offset] : entries)
    out.replace(at, 10, QByteArray::number(moved(offset, edits)).rightJustified(10, '0'));
  out.replace(start_number_at, start_number_size, QByteArray::number(moved(xref_at, edits)));
  // From the end, so that earlier places stay where they were.
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) out.replace(e->at, e->old_size, e->text);
  return out;
}

bool set_exact_page_size(const QString& path, double width_mm, double height_mm) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray pdf = in.readAll();
  in.close();
  const QByteArray exact = with_exact_page_size(pdf, width_mm, height_mm);
  // Also true when the document has no table this code can read; the file is then left untouched
  // and the call succeeds.
  if (exact == pdf) return true;
  // QSaveFile replaces the target only on commit, so a failed write leaves the old PDF in place.
  QSaveFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(exact) == exact.size() && out.commit();
}

}  // namespace zuv::print
