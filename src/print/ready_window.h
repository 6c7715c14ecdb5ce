// The print window built ahead of the next job. Building a window and starting its page costs
// more than laying a receipt out and printing it, so once asked, a window is built on an empty
// page before a job needs it. The job that takes it owns it alone and it is destroyed with that
// job like a window of its own: no window, document or page serves two jobs. The next one is
// built once that job is done. A job that finds none ready builds its own.
#pragma once

#include "print/print_windows.h"

#include <memory>

namespace zuv::print {

class ReadyPrintWindow : public std::enable_shared_from_this<ReadyPrintWindow> {
 public:
  // `windows` outlives this; `label` names each window built ahead ("print-" and a stamp).
  ReadyPrintWindow(WindowFactory* windows, std::function<QString()> label);

  // Builds a window ahead unless one is waiting; from then on one is built after every job.
  void prepare();
  // The waiting window loading `settings.url` for `settings.on_page_load` when its empty page
  // is in, else a window of its own built from `settings`.
  BuiltPrintWindow open(PrintWindowSettings settings);
  // A job's page is rendered: its window serves nothing more, the next one is built ahead
  // (the job's own stays until the job ends).
  void rendered();
  // A job is done with `window`: it is destroyed, and the next one is built ahead.
  void close(const std::shared_ptr<PrintWindow>& window);

  // Whether a window built ahead waits for the next job (its empty page loaded).
  bool ready() const { return waiting_ && loaded_; }

 private:
  void build();
  void build_soon();

  WindowFactory* windows_;
  std::function<QString()> label_;
  std::shared_ptr<PrintWindow> waiting_;
  bool loaded_ = false;
  bool asked_ = false;
};

}  // namespace zuv::print
