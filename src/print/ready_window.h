// The print window kept between jobs. Building a window and starting its page costs more than
// laying a receipt out and printing it, so a window whose job went well is emptied and lent to
// the next job instead of being destroyed. One window at most is kept: a job that finds it
// lent builds its own, and a window whose job failed in any way (a render that failed, the
// limit passed) is destroyed, never lent again.
#pragma once

#include "print/print_windows.h"

#include <memory>

namespace zuv::print {

class ReadyPrintWindow : public std::enable_shared_from_this<ReadyPrintWindow> {
 public:
  // `windows` outlives this.
  explicit ReadyPrintWindow(WindowFactory* windows);

  // Builds the kept window ahead of the first job, on an empty page, unless one is kept.
  void prepare(PrintWindowSettings settings);
  // The kept window loading `settings.url` for `settings.on_page_load` when it is free, else a
  // window of its own built from `settings`.
  BuiltPrintWindow open(PrintWindowSettings settings);
  // A job is done with `window`: emptied and kept when its job `served` and no other is kept,
  // else destroyed.
  void close(const std::shared_ptr<PrintWindow>& window, bool served);

  // Whether a window is kept and free for the next job (its empty page loaded).
  bool ready() const { return kept_ && free_; }

 private:
  void empty(const std::shared_ptr<PrintWindow>& window);

  WindowFactory* windows_;
  std::shared_ptr<PrintWindow> kept_;
  bool free_ = false;
};

}  // namespace zuv::print
