#include "print/commands.h"

#include "print/paper_form.h"
#include "print/pdf_names.h"
#include "print/printer_queries.h"

#include <QDir>

#include <cerrno>
#include <filesystem>
#include <cstring>

namespace zuv::print {

namespace {

PrintOutcome from(const JobResult& r, QJsonValue value) {
  if (r.error) return {QJsonValue(), r.error};
  return {std::move(value), std::nullopt};
}

// What a silent job needs decided before it runs: the spooler's side, on a pool thread.
struct PrinterChoice {
  PrintJob job;
  std::shared_ptr<PaperFormGuard> guard;
};

PrinterChoice choose_printer(const PrintContext& ctx, PrintHtmlArgs args) {
  std::optional<QString> given;
  if (args.printer && !args.printer->trimmed().isEmpty()) given = args.printer;
  std::optional<QString> chosen = given ? given : default_printer(*ctx.spooler);

  PrinterChoice c;
  const PrinterFile file = pdf_printer_port(*ctx.spooler, chosen);
  c.guard = std::make_shared<PaperFormGuard>();
  if (file.kind == PrinterFile::Kind::None)
    *c.guard = ensure_paper_form(ctx.spooler, chosen, args.widthMm, args.heightMm);
  c.job.html = std::move(args.html);
  c.job.printer = given;
  if (file.kind == PrinterFile::Kind::Path) c.job.pdf_path = file.path;
  c.job.width_mm = args.widthMm;
  c.job.height_mm = args.heightMm;
  return c;
}

}  // namespace

QStringList list_printers_with(const PrintContext& ctx) { return list_printers(*ctx.spooler); }

void print_html_with(const PrintContext& ctx, PrintHtmlArgs args, PrintDone done) {
  auto shared_args = std::make_shared<PrintHtmlArgs>(std::move(args));
  run_blocking(
      ctx, [ctx, shared_args] { return choose_printer(ctx, std::move(*shared_args)); },
      [ctx, done](PrinterChoice choice) {
        auto guard = choice.guard;
        run_print_job(ctx, std::move(choice.job), [ctx, guard, done](JobResult r) {
          // The printer's settings are back before the page hears of the outcome.
          run_blocking(
              ctx,
              [guard] {
                guard->release();
                return true;
              },
              [done, r](bool) { done(from(r, QJsonValue(QJsonValue::Null))); });
        });
      });
}

void pdf_html_with(const PrintContext& ctx, PdfHtmlArgs args, PrintDone done) {
  struct Folder {
    std::optional<QString> error;
    QString path;
  };
  run_blocking(
      ctx,
      [ctx]() -> Folder {
        FolderResult folder = ctx.cache_dir();
        if (!folder.folder) return {folder.error, {}};
        const QString dir = *folder.folder + QStringLiteral("/pdf");
        errno = 0;
        if (!QDir().mkpath(dir)) {
          int err = errno ? errno : EACCES;
          return {QStringLiteral("Não foi possível preparar o PDF: %1 (erro %2)")
                      .arg(QString::fromLocal8Bit(std::strerror(err)))
                      .arg(err),
                  {}};
        }
        return {std::nullopt, dir};
      },
      [ctx, args, done](Folder folder) {
        if (folder.error) {
          done({QJsonValue(), folder.error});
          return;
        }
        const QString path = QDir::toNativeSeparators(folder.path + u'/' + pdf_file_name(args.name));
        // Rendered beside its final name and moved there whole, so two calls with the same
        // name never write into one file at once and a failed one leaves nothing behind.
        const QString part = path + u'.' + stamp_text(ctx.stamps->next()) + QStringLiteral(".part");
        PrintJob job{args.html, std::nullopt, part, args.widthMm, args.heightMm};
        run_print_job(ctx, std::move(job), [ctx, done, path, part](JobResult r) {
          run_blocking(
              ctx,
              [r, path, part]() -> JobResult {
                std::error_code ec;
                if (r.ok()) std::filesystem::rename(part.toStdString(), path.toStdString(), ec);
                if (!r.ok() || ec) std::filesystem::remove(part.toStdString(), ec);
                return r;
              },
              [done, path](JobResult out) { done(from(out, QJsonValue(path))); });
        });
      });
}

void open_pdf_window_with(const PrintContext& ctx, OpenPdfWindowArgs args, PrintDone done) {
  run_blocking(
      ctx,
      [ctx, path = args.path]() -> ViewerTarget {
        FolderResult folder = ctx.cache_dir();
        if (!folder.folder) return {std::nullopt, folder.error};
        return viewer_target(path, *folder.folder);
      },
      [ctx, title = args.title, done](ViewerTarget target) {
        if (!target.url) {
          done({QJsonValue(), target.error});
          return;
        }
        PdfWindowSettings settings;
        settings.label = QStringLiteral("pdf-") + stamp_text(ctx.stamps->next());
        settings.url = *target.url;
        settings.title = pdf_window_title(title);
        if (auto error = ctx.windows->build_pdf_window(std::move(settings))) {
          done({QJsonValue(), QStringLiteral("Não foi possível abrir o PDF: ") + *error});
          return;
        }
        done({QJsonValue(QJsonValue::Null), std::nullopt});
      });
}

}  // namespace zuv::print
