#include "print/print_commands.h"

namespace zuv::print {

namespace {
const QString kNotReady = QStringLiteral("A impressão ainda não está disponível.");
}

QStringList list_printers() { return {}; }

void print_html(PrintHtmlArgs, PrintDone done) { done({QJsonValue(), kNotReady}); }
void pdf_html(PdfHtmlArgs, PrintDone done) { done({QJsonValue(), kNotReady}); }
void open_pdf_window(OpenPdfWindowArgs, PrintDone done) { done({QJsonValue(), kNotReady}); }

}  // namespace zuv::print
