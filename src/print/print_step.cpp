#include "print/print_step.h"

#include "print/pdf_names.h"
#include "print/printer_queries.h"

#include <QMarginsF>

#include <cmath>
#include <QPageSize>

namespace zuv::print {

namespace spooler = zuv::platform::spooler;

namespace {

const QString kPrintFailed = QStringLiteral("A impressão falhou.");
const QString kPrinterUnavailable = QStringLiteral("A impressora não está disponível.");

// The job's PDF goes to the named printer, or to the spooler's default when none is named.
JobResult submit(spooler::Spooler& sp, const std::optional<QString>& printer, const QString& title,
                 const QByteArray& pdf, double width_mm, double height_mm, spooler::Deadline deadline) {
  std::optional<QString> target = printer ? printer : default_printer(sp);
  if (!target) return {kPrinterUnavailable};
  const spooler::Settings options = job_options(sp.destination_options(*target), width_mm, height_mm);
  switch (sp.submit_pdf(*target, title, pdf, options, deadline)) {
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
  const QPageLayout layout = exact_page_layout(v.width_mm, rendered_height_mm(v.height_mm));
  auto outcome = v.outcome;
  if (v.pdf_path) {
    window.render_pdf_file(*v.pdf_path, layout,
                           [outcome](bool ok) { outcome->send(ok ? JobResult{} : JobResult{kPrintFailed}); });
    return;
  }
  auto sp = ctx.spooler;
  auto* pool = ctx.pool;
  auto printer = v.printer;
  double w = v.width_mm, h = rendered_height_mm(v.height_mm);
  // The job is followed until shortly before the limit, so that its own answer (and the
  // cancelling of what did not print) comes before the runner gives up.
  const auto margin = std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(2), ctx.timeout / 4);
  const spooler::Deadline follow_until = v.deadline - margin;
  const QString title = job_title(window.document_title());
  window.render_pdf(layout, [=](QByteArray pdf) {
    if (pdf.isEmpty()) {
      outcome->send({kPrintFailed});
      return;
    }
    // The spooler may block: the submission runs on the pool, the channel carries the result.
    pool->start([=] { outcome->send(submit(*sp, printer, title, pdf, w, h, follow_until)); });
  });
}

}  // namespace

double rendered_height_mm(double height_mm) {
  return std::ceil((height_mm * (1 + kEngineScaleAllowance) + 0.5) * 10) / 10;
}

QString page_size_rule(double width_mm, double height_mm) {
  return QStringLiteral("<style>@page{size:%1mm %2mm}</style>")
      .arg(QString::number(width_mm, 'g', 12), QString::number(rendered_height_mm(height_mm), 'g', 12));
}

QPageLayout exact_page_layout(double width_mm, double height_mm) {
  const QPageSize size(QSizeF(width_mm, height_mm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
  return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

spooler::Settings job_options(spooler::Settings destination, double width_mm, double height_mm) {
  const QString media =
      QStringLiteral("Custom.%1x%2mm").arg(QString::number(width_mm, 'g', 12), QString::number(height_mm, 'g', 12));
  // Whatever else names a paper or turns the page would fight the job's own paper.
  static const QStringList paper = {QStringLiteral("media"),      QStringLiteral("PageSize"),
                                    QStringLiteral("PageRegion"), QStringLiteral("media-col"),
                                    QStringLiteral("media-size"), QStringLiteral("orientation-requested"),
                                    QStringLiteral("landscape")};
  std::erase_if(destination, [](const auto& option) { return paper.contains(option.first, Qt::CaseInsensitive); });
  destination.emplace_back(QStringLiteral("media"), media);
  destination.emplace_back(QStringLiteral("PageSize"), media);
  destination.emplace_back(QStringLiteral("orientation-requested"), QStringLiteral("3"));
  return destination;
}

QString job_title(const QString& document_title) { return pdf_window_title(document_title); }

std::function<void(PrintWindow&, PageLoad)> make_print_page_load_hook(const PrintContext& ctx, PrintHookValues values) {
  return [ctx, values](PrintWindow& window, PageLoad kind) {
    if (kind != PageLoad::Finished) return;
    // The first finished load prints; a reload or a second report does not.
    if (values.print_started->exchange(true)) return;
    print_with_engine(ctx, window, values);
  };
}

}  // namespace zuv::print
