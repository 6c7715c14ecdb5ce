// The printing commands of the program: CUPS, the framework's windows, the per-user folder.
#include "print/print_commands.h"

#include "framework/app_paths.h"
#include "platform/spooler/cups_spooler.h"
#include "print/commands.h"
#include "print/framework_windows.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace zuv::print {

namespace {

const PrintContext& program_context() {
  static const PrintContext ctx = [] {
    PrintContext c;
    c.cache_dir = []() -> FolderResult {
      const QString dir = framework::app_cache_dir();
      if (dir.isEmpty()) return FolderResult::fail(QStringLiteral("A pasta da aplicação não foi encontrada."));
      return FolderResult::ok(dir);
    };
    static auto windows = make_framework_window_factory();
    c.windows = windows.get();
    c.spooler = std::make_shared<platform::spooler::CupsSpooler>();
    // Waits on the spooler must not starve the program's other pool users.
    static QThreadPool pool;
    pool.setMaxThreadCount(16);
    c.pool = &pool;
    c.ui = QCoreApplication::instance();
    c.stamps = std::make_shared<StampSource>();
    c.ready = std::make_shared<ReadyPrintWindow>(
        c.windows, [stamps = c.stamps] { return QStringLiteral("print-") + stamp_text(stamps->next()); });
    return c;
  }();
  return ctx;
}

}  // namespace

void list_printers(std::function<void(QStringList)> done) { list_printers_with(program_context(), std::move(done)); }

void sweep_print_leftovers() {
  const PrintContext& ctx = program_context();
  // Older than the longest job and its clean-up: no job of a running copy can own it.
  ctx.pool->start([ctx] {
    if (auto folder = ctx.cache_dir())
      sweep_print_leftovers(folder.value(), std::chrono::seconds(2 * PRINT_TIMEOUT_SECS));
  });
}

void prepare_print_window() { program_context().ready->prepare(); }

void print_html(PrintHtmlArgs args, PrintDone done) {
  print_html_with(program_context(), std::move(args), std::move(done));
}

void pdf_html(PdfHtmlArgs args, PrintDone done) { pdf_html_with(program_context(), std::move(args), std::move(done)); }

void open_pdf_window(OpenPdfWindowArgs args, PrintDone done) {
  open_pdf_window_with(program_context(), std::move(args), std::move(done));
}

}  // namespace zuv::print
