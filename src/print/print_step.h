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
};

// The engine draws a page's content slightly larger than its CSS size (it fits the page's
// whole CSS pixels to whole device units, about 0.25 % on a receipt roll), so content exactly
// as tall as the page asked spills onto a second page. The page it renders is that much
// taller, and the job's paper with it: the asked height always fits on one page.
inline constexpr double kEngineScaleAllowance = 0.004;
double rendered_height_mm(double height_mm);
// The page rule that gives the document that page, after whatever page rules it has.
QString page_size_rule(double width_mm, double height_mm);

// The job's page: exactly width x height millimetres, upright, no margins.
QPageLayout exact_page_layout(double width_mm, double height_mm);
// A job's options: the destination's own with the job's paper, upright, on top of them.
platform::spooler::Settings job_options(platform::spooler::Settings destination, double width_mm, double height_mm);
// The spooler's name for a job: the document's title, or the product's name when it has none.
QString job_title(const QString& document_title);

// `on_print_page_load` with its values, for the window's page-load hook.
std::function<void(PrintWindow&, PageLoad)> make_print_page_load_hook(const PrintContext& ctx, PrintHookValues values);

}  // namespace zuv::print
