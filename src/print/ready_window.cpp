#include "print/ready_window.h"

namespace zuv::print {

namespace {

const QUrl kEmptyPage(QStringLiteral("about:blank"));

}  // namespace

ReadyPrintWindow::ReadyPrintWindow(WindowFactory* windows) : windows_(windows) {}

void ReadyPrintWindow::prepare(PrintWindowSettings settings) {
  if (kept_) return;
  settings.url = kEmptyPage;
  settings.on_page_load = nullptr;
  BuiltPrintWindow built = windows_->build_print_window(std::move(settings));
  if (!built) return;
  built.value()->hide();
  kept_ = built.value();
  empty(kept_);
}

BuiltPrintWindow ReadyPrintWindow::open(PrintWindowSettings settings) {
  if (ready()) {
    free_ = false;
    if (kept_->load(settings.url, settings.on_page_load)) return BuiltPrintWindow::ok(kept_);
    kept_.reset();
  }
  return windows_->build_print_window(std::move(settings));
}

void ReadyPrintWindow::close(const std::shared_ptr<PrintWindow>& window, bool served) {
  if (!window) return;
  const bool is_kept = window == kept_;
  if (!served || (kept_ && !is_kept)) {
    if (is_kept) kept_.reset();
    window->destroy();
    return;
  }
  kept_ = window;
  empty(window);
}

void ReadyPrintWindow::empty(const std::shared_ptr<PrintWindow>& window) {
  free_ = false;
  std::weak_ptr<ReadyPrintWindow> self = weak_from_this();
  std::weak_ptr<PrintWindow> which = window;
  // The last job's document leaves the page; the window is free once the empty page is in.
  const bool loading = window->load(kEmptyPage, [self, which](PrintWindow&, PageLoad kind) {
    auto me = self.lock();
    if (!me || kind != PageLoad::Finished || me->kept_ != which.lock()) return;
    me->free_ = true;
  });
  if (!loading) kept_.reset();
}

}  // namespace zuv::print
