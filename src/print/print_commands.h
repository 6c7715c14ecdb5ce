// The host's four printing commands, as the command table calls them. The table reads and
// checks the named arguments; the bodies never block the user-interface thread.
#pragma once

#include "base/outcome.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zuv::print {

struct PrintHtmlArgs {
  QString html;
  std::optional<QString> printer;  // null or blank: the default printer
  double widthMm = 0;
  double heightMm = 0;
};

struct PdfHtmlArgs {
  QString html;
  double widthMm = 0;
  double heightMm = 0;
  QString name;
};

struct OpenPdfWindowArgs {
  QString path;
  QString title;
};

// A body's outcome: its JSON result, or one Portuguese message (`PrintError`).
using PrintOutcome = Outcome<QJsonValue>;
using PrintDone = std::function<void(PrintOutcome)>;

// Installed printer names, the default first. Never fails; the spooler is asked on a pool
// thread and `done` runs on the user-interface thread.
void list_printers(std::function<void(QStringList)> done);

// Clears, on a pool thread, what print jobs of an earlier run that never ended left behind.
void sweep_print_leftovers();

// Builds, on the user-interface thread, a print window ahead of the next job (and from then on
// one after every job), so that a receipt does not wait for a window and its page to start.
void prepare_print_window();

// Each is called on the user-interface thread and calls `done` exactly once, on that thread.
void print_html(PrintHtmlArgs args, PrintDone done);
void pdf_html(PdfHtmlArgs args, PrintDone done);
void open_pdf_window(OpenPdfWindowArgs args, PrintDone done);

}  // namespace zuv::print
