#include "print/print_step.h"

#include "print/printer_queries.h"

#include <QMarginsF>
#include <QPageSize>

namespace zuv::print {

namespace spooler = zuv::platform::spooler;

namespace {

const QString kPrintFailed = QStringLiteral("A impressão falhou.");
const QString kPrinterUnavailable = QStringLiteral("A impressora não está disponível.");

// The job's PDF goes to the named printer, or to the spooler's default when none is named.
JobResult submit(spooler::Spooler& sp, const std::optional<QString>& printer, const QByteArray& pdf, double width_mm,
                 double height_mm) {
  std::optional<QString> target = printer ? printer : default_printer(sp);
  if (!target) return {kPrinterUnavailable};
  switch (sp.submit_pdf(*target, QStringLiteral("Zuvarento"), pdf, job_media_options(width_mm, height_mm))) {
    case spooler::SubmitStatus::Ok:
      return {};
    case spooler::SubmitStatus::PrinterUnavailable:
      return {kPrinterUnavailable};
    case spooler::SubmitStatus::Failed:
      return {kPrintFailed};
  }
  return {kPrintFailed};
}

void print_with_engine(const PrintContext& ctx, PrintWindow& window, const PrintHookValues& v) {
  const QPageLayout layout = exact_page_layout(v.width_mm, v.height_mm);
  auto outcome = v.outcome;
  if (v.pdf_path) {
    window.render_pdf_file(*v.pdf_path, layout,
                           [outcome](bool ok) { outcome->send(ok ? JobResult{} : JobResult{kPrintFailed}); });
    return;
  }
  auto sp = ctx.spooler;
  auto* pool = ctx.pool;
  auto printer = v.printer;
  double w = v.width_mm, h = v.height_mm;
  window.render_pdf(layout, [=](QByteArray pdf) {
    if (pdf.isEmpty()) {
      outcome->send({kPrintFailed});
      return;
    }
    // The spooler may block: the submission runs on the pool, the channel carries the result.
    pool->start([=] { outcome->send(submit(*sp, printer, pdf, w, h)); });
  });
}

}  // namespace

QPageLayout exact_page_layout(double width_mm, double height_mm) {
  const QPageSize size(QSizeF(width_mm, height_mm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
  return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

spooler::Settings job_media_options(double width_mm, double height_mm) {
  const QString media =
      QStringLiteral("Custom.%1x%2mm").arg(QString::number(width_mm, 'g', 12), QString::number(height_mm, 'g', 12));
  return {{QStringLiteral("media"), media},
          {QStringLiteral("PageSize"), media},
          {QStringLiteral("orientation-requested"), QStringLiteral("3")}};
}

std::function<void(PrintWindow&, PageLoad)> make_print_page_load_hook(const PrintContext& ctx, PrintHookValues values) {
  return [ctx, values](PrintWindow& window, PageLoad kind) {
    if (kind != PageLoad::Finished) return;
    // The first finished load prints; a reload or a second report does not.
    if (values.print_started->exchange(true)) return;
    print_with_engine(ctx, window, values);
  };
}

}  // namespace zuv::print
