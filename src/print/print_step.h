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
};

// The job's page: exactly width x height millimetres, upright, no margins.
QPageLayout exact_page_layout(double width_mm, double height_mm);
// The per-job queue options that select that paper.
platform::spooler::Settings job_media_options(double width_mm, double height_mm);

// `on_print_page_load` with its values, for the window's page-load hook.
std::function<void(PrintWindow&, PageLoad)> make_print_page_load_hook(const PrintContext& ctx, PrintHookValues values);

}  // namespace zuv::print
