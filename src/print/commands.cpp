#include "print/commands.h"

#include "print/paper_form.h"
#include "print/pdf_names.h"
#include "print/print_step.h"
#include "print/printer_queries.h"

#include <QDir>

#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace zuv::print {

namespace {

PrintOutcome from(const JobResult& r, QJsonValue value) {
  if (!r) return PrintOutcome::fail(r.error());
  return PrintOutcome::ok(std::move(value));
}

// What a silent job needs decided before it runs: the spooler's side, on a pool thread.
struct PrinterChoice {
  std::optional<QString> refusal;
  PrintJob job;
  std::shared_ptr<PaperFormGuard> guard;
};

const QString kPrinterUnavailable = QStringLiteral("A impressora não está disponível.");

PrinterChoice choose_printer(const PrintContext& ctx, PrintHtmlArgs args) {
  std::optional<QString> given;
  if (args.printer && !args.printer->trimmed().isEmpty()) given = args.printer;
  std::optional<QString> chosen = given ? given : default_printer(*ctx.spooler);

  PrinterChoice c;
  c.guard = std::make_shared<PaperFormGuard>();
  const PrinterFile file = pdf_printer_port(*ctx.spooler, chosen);
  if (file.kind != PrinterFile::Kind::Path) {
    // A queue that is stopped or out of reach would swallow the job without a page, and one
    // whose driver has no such paper would print it on another: the page is told now and
    // offers the PDF instead.
    if (!chosen) {
      c.refusal = kPrinterUnavailable;
      return c;
    }
    const platform::spooler::QueuePaper paper = ctx.spooler->queue_paper(*chosen, args.widthMm, args.heightMm);
    switch (paper.state) {
      case platform::spooler::QueueState::Unavailable:
        c.refusal = kPrinterUnavailable;
        return c;
      case platform::spooler::QueueState::NoSuchPaper:
        c.refusal = no_such_paper_text(args.widthMm, args.heightMm);
        return c;
      case platform::spooler::QueueState::Ready:
        c.job.media = paper.media;
        break;
      case platform::spooler::QueueState::Unknown:
        break;
    }
  }
  if (file.kind == PrinterFile::Kind::None && !ctx.spooler->paper_per_job())
    *c.guard = ensure_paper_form(ctx.spooler, chosen, args.widthMm, args.heightMm);
  c.job.html = std::move(args.html);
  c.job.printer = given;
  if (file.kind == PrinterFile::Kind::Path) c.job.pdf_path = file.path;
  c.job.width_mm = args.widthMm;
  c.job.height_mm = args.heightMm;
  return c;
}

}  // namespace

void list_printers_with(const PrintContext& ctx, std::function<void(QStringList)> done) {
  run_blocking(
      ctx, [sp = ctx.spooler] { return list_printers(*sp); }, std::move(done));
}

void print_html_with(const PrintContext& ctx, PrintHtmlArgs args, PrintDone done) {
  auto valid = [](double v) { return std::isfinite(v) && v > 0; };
  if (!valid(args.widthMm) || !valid(args.heightMm)) {
    done(PrintOutcome::fail(QStringLiteral("Tamanho de página inválido.")));
    return;
  }
  // One limit for the whole call: the spooler's questions before the job and the job itself.
  const auto started = std::chrono::steady_clock::now();
  auto answered = std::make_shared<bool>(false);
  auto answer = [answered, done](PrintOutcome o) {
    if (std::exchange(*answered, true)) return;
    done(std::move(o));
  };
  // Each spooler call has its own short time-out; this only covers one that ignores it. Once
  // the job runs, the runner's own limit (the rest of the same time) answers.
  auto choosing = std::make_shared<bool>(true);
  QTimer::singleShot(ctx.timeout, ctx.ui, [answer, choosing] {
    if (*choosing) answer(PrintOutcome::fail(QStringLiteral("A impressão demorou demasiado.")));
  });

  auto shared_args = std::make_shared<PrintHtmlArgs>(std::move(args));
  run_blocking(
      ctx, [ctx, shared_args] { return choose_printer(ctx, std::move(*shared_args)); },
      [ctx, answer, answered, choosing, started](PrinterChoice choice) {
        *choosing = false;
        auto guard = choice.guard;
        if (*answered || choice.refusal) {
          run_blocking(
              ctx,
              [guard] {
                guard->release();
                return true;
              },
              [answer, refusal = choice.refusal](bool) { answer(PrintOutcome::fail(refusal.value_or(QString()))); });
          return;
        }
        PrintContext job_ctx = ctx;
        job_ctx.timeout = std::max(std::chrono::milliseconds(1),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       ctx.timeout - (std::chrono::steady_clock::now() - started)));
        run_print_job(job_ctx, std::move(choice.job), [ctx, guard, answer](JobResult r) {
          // The printer's settings are back before the page hears of the outcome.
          run_blocking(
              ctx,
              [guard] {
                guard->release();
                return true;
              },
              [answer, r](bool) { answer(from(r, QJsonValue(QJsonValue::Null))); });
        });
      });
}

void pdf_html_with(const PrintContext& ctx, PdfHtmlArgs args, PrintDone done) {
  using Folder = Outcome<QString>;
  run_blocking(
      ctx,
      [ctx]() -> Folder {
        FolderResult folder = ctx.cache_dir();
        if (!folder) return Folder::fail(folder.error());
        const QString dir = folder.value() + QStringLiteral("/pdf");
        errno = 0;
        if (!QDir().mkpath(dir)) {
          int err = errno ? errno : EACCES;
          return Folder::fail(QStringLiteral("Não foi possível preparar o PDF: %1 (erro %2)")
                                  .arg(QString::fromLocal8Bit(std::strerror(err)))
                                  .arg(err));
        }
        return Folder::ok(dir);
      },
      [ctx, args, done](Folder folder) {
        if (!folder) {
          done(PrintOutcome::fail(folder.error()));
          return;
        }
        const QString path = ctx.pdf_paths->claim(
            QDir::toNativeSeparators(folder.value() + u'/' + pdf_file_name(args.name)));
        // Rendered beside its final name and moved there whole, so two calls with the same
        // name never write into one file at once and a failed one leaves nothing behind.
        const QString part = path + u'.' + stamp_text(ctx.stamps->next()) + QStringLiteral(".part");
        PrintJob job{args.html, std::nullopt, part, args.widthMm, args.heightMm};
        run_print_job(ctx, std::move(job), [ctx, done, path, part](JobResult r) {
          run_blocking(
              ctx,
              [r, path, part]() -> JobResult {
                std::error_code ec;
                if (r) std::filesystem::rename(part.toStdString(), path.toStdString(), ec);
                if (!r || ec) std::filesystem::remove(part.toStdString(), ec);
                return r;
              },
              [ctx, done, path](JobResult out) {
                ctx.pdf_paths->release(path);
                done(from(out, QJsonValue(path)));
              });
        });
      });
}

void open_pdf_window_with(const PrintContext& ctx, OpenPdfWindowArgs args, PrintDone done) {
  run_blocking(
      ctx,
      [ctx, path = args.path]() -> ViewerTarget {
        FolderResult folder = ctx.cache_dir();
        if (!folder) return ViewerTarget::fail(folder.error());
        return viewer_target(path, folder.value());
      },
      [ctx, title = args.title, done](ViewerTarget target) {
        if (!target) {
          done(PrintOutcome::fail(target.error()));
          return;
        }
        PdfWindowSettings settings;
        settings.label = QStringLiteral("pdf-") + stamp_text(ctx.stamps->next());
        settings.url = target.value();
        settings.title = pdf_window_title(title);
        if (auto error = ctx.windows->build_pdf_window(std::move(settings))) {
          done(PrintOutcome::fail(QStringLiteral("Não foi possível abrir o PDF: ") + *error));
          return;
        }
        done(PrintOutcome::ok(QJsonValue(QJsonValue::Null)));
      });
}

}  // namespace zuv::print
