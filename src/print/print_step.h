// The print step of a job's window: on the first finished page load, render the page at the
// job's exact size and either write it to the job's PDF file or hand it to the printer's queue.
#pragma once

#include "print/print_job.h"

namespace zuv::print {

struct PrintHookValues {
  std::shared_ptr<OutcomeChannel> outcome;
  std::optional<QString> printer;
  std::optional<QString> pdf_path;
  std::shared_ptr<std::atomic_bool> print_started;
  double width_mm = 0;
  double height_mm = 0;
  platform::spooler::Deadline deadline;  // the job's limit
  QString media;                         // the queue's name for the paper; empty: a custom size
};

// The page rule that gives the document exactly the job's page, after whatever page rules it
// has. Content as tall as the page may still spill (the engine fits CSS pixels to device
// units): the layouts leave room for that, the page stays the size asked.
QString page_size_rule(double width_mm, double height_mm);

// The job's page: exactly width x height millimetres, upright, no margins.
QPageLayout exact_page_layout(double width_mm, double height_mm);
// A job's options: the destination's own with the job's paper, upright, on top of them. The
// paper is `media`, the queue's own name for it, or else a custom size of width x height.
platform::spooler::Settings job_options(platform::spooler::Settings destination, double width_mm, double height_mm,
                                        const QString& media = {});
// The refusal of a queue that has no paper of that size.
QString no_such_paper_text(double width_mm, double height_mm);
// The spooler's name for a job: the document's title, or the product's name when it has none.
QString job_title(const QString& document_title);

// `on_print_page_load` with its values, for the window's page-load hook.
std::function<void(PrintWindow&, PageLoad)> make_print_page_load_hook(const PrintContext& ctx, PrintHookValues values);

}  // namespace zuv::print
