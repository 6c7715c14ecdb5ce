// The bodies of the printing commands against a PrintContext; print_commands.cpp binds them to
// the program's spooler, windows and folders.
#pragma once

#include "print/print_commands.h"
#include "print/print_job.h"

namespace zuv::print {

void list_printers_with(const PrintContext& ctx, std::function<void(QStringList)> done);
void print_html_with(const PrintContext& ctx, PrintHtmlArgs args, PrintDone done);
void pdf_html_with(const PrintContext& ctx, PdfHtmlArgs args, PrintDone done);
void open_pdf_window_with(const PrintContext& ctx, OpenPdfWindowArgs args, PrintDone done);

}  // namespace zuv::print
