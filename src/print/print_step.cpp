#include "print/print_step.h"

#include "print/pdf_names.h"
#include "print/pdf_page_size.h"
#include "print/printer_queries.h"
#include "print/printer_words.h"

#include <QDebug>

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
                 const QByteArray& pdf, double width_mm, double height_mm, const QString& media,
                 spooler::Deadline deadline) {
  std::optional<QString> target = printer ? printer : default_printer(sp);
  if (!target) return JobResult::fail(kPrinterUnavailable);
  const spooler::Settings options = job_options(sp.destination_options(*target), width_mm, height_mm, media);
  const spooler::SubmitResult result = sp.submit_pdf(*target, title, pdf, options, deadline);
  switch (result.status) {
    case spooler::SubmitStatus::Ok:
      return success();
    case spooler::SubmitStatus::PrinterUnavailable:
      // Why, in Portuguese, where the spooler has the printer's words; those go to the log.
      if (!result.words.isEmpty()) {
        qWarning().noquote() << "impressora" << *target << "indisponível:" << result.words;
        const QString why = printer_words_text(result.words);
        if (!why.isEmpty()) return JobResult::fail(QStringLiteral("A impressora não está disponível: %1.").arg(why));
      }
      return JobResult::fail(kPrinterUnavailable);
    case spooler::SubmitStatus::Failed:
      return JobResult::fail(kPrintFailed);
  }
  return JobResult::fail(kPrintFailed);
}

void print_with_engine(const PrintContext& ctx, PrintWindow& window, const PrintHookValues& v) {
  const QPageLayout layout = exact_page_layout(v.width_mm, v.height_mm);
  auto outcome = v.outcome;
  auto* pool = ctx.pool;
  auto ready = ctx.ready;
  if (v.pdf_path) {
    window.render_pdf_file(
        *v.pdf_path, layout, [outcome, pool, ready, path = *v.pdf_path, w = v.width_mm, h = v.height_mm](bool ok) {
          if (ready) ready->rendered();
          if (!ok) {
            outcome->send(JobResult::fail(kPrintFailed));
            return;
          }
          pool->start(
              [=] { outcome->send(set_exact_page_size(path, w, h) ? success() : JobResult::fail(kPrintFailed)); });
        });
    return;
  }
  auto sp = ctx.spooler;
  auto printer = v.printer;
  double w = v.width_mm, h = v.height_mm;
  const QString media = v.media;
  // The job is followed until shortly before the limit, so that its own answer (and the
  // cancelling of what did not print) comes before the runner gives up.
  const auto margin = std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(2), ctx.timeout / 4);
  const spooler::Deadline follow_until = v.deadline - margin;
  const QString title = job_title(window.document_title());
  window.render_pdf(layout, [=](QByteArray pdf) {
    if (ready) ready->rendered();
    if (pdf.isEmpty()) {
      outcome->send(JobResult::fail(kPrintFailed));
      return;
    }
    // The spooler may block: the submission runs on the pool, the channel carries the result.
    pool->start([=] {
      outcome->send(submit(*sp, printer, title, with_exact_page_size(pdf, w, h), w, h, media, follow_until));
    });
  });
}

}  // namespace

QString page_size_rule(double width_mm, double height_mm) {
  return QStringLiteral("<style>@page{size:%1mm %2mm}</style>")
      .arg(QString::number(width_mm, 'g', 12), QString::number(height_mm, 'g', 12));
}

QString no_such_paper_text(double width_mm, double height_mm) {
  auto mm = [](double v) { return QString::number(v, 'g', 12).replace(u'.', u','); };
  return QStringLiteral("A impressora não tem papel de %1 × %2 mm.").arg(mm(width_mm), mm(height_mm));
}

QPageLayout exact_page_layout(double width_mm, double height_mm) {
  const QPageSize size(QSizeF(width_mm, height_mm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
  return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

spooler::Settings job_options(spooler::Settings destination, double width_mm, double height_mm,
                              const QString& queue_media) {
  const QString custom =
      QStringLiteral("Custom.%1x%2mm").arg(QString::number(width_mm, 'g', 12), QString::number(height_mm, 'g', 12));
  const QString media = queue_media.isEmpty() ? custom : queue_media;
  // Whatever else names a paper or turns the page would fight the job's own paper.
  static const QStringList paper = {QStringLiteral("media"),      QStringLiteral("PageSize"),
                                    QStringLiteral("PageRegion"), QStringLiteral("media-col"),
                                    QStringLiteral("media-size"), QStringLiteral("orientation-requested"),
                                    QStringLiteral("landscape")};
  std::erase_if(destination, [](const auto& option) { return paper.contains(option.first, Qt::CaseInsensitive); });
  destination.emplace_back(QStringLiteral("media"), media);
  // A named size goes by its name alone: the server maps it to the driver's own size (a
  // driver's PageSize knows "A4", not "iso_a4_210x297mm"). A custom one both drivers and
  // servers read.
  if (media.startsWith(QLatin1String("Custom."))) destination.emplace_back(QStringLiteral("PageSize"), media);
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
