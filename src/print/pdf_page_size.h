// The engine lays a PDF page out in whole printer dots (1/300 in): its A4 page is 594.96 x
// 841.92 pt. The page boxes are set to the size asked, exactly; the drawing, a fraction of a
// point off at the far edges, is left as it is.
#pragma once

#include <QByteArray>
#include <QString>

namespace zuv::print {

// `pdf` with every page box (MediaBox, CropBox, ...) of width x height millimetres, and its
// cross-reference table moved with the bytes. A document without a plain cross-reference table
// is answered unchanged.
QByteArray with_exact_page_size(const QByteArray& pdf, double width_mm, double height_mm);

// The same on a file, rewritten whole. False when the file cannot be read or written.
bool set_exact_page_size(const QString& path, double width_mm, double height_mm);

}  // namespace zuv::print
