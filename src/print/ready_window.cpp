/*
 * Keeps at most one hidden window waiting on an empty page and hands it to the next job. open()
 * takes it when its page has loaded and otherwise builds one from the job's settings; rendered()
 * and close() queue the building of the next through the event loop.
 */
#include "print/ready_window.h"

#include <QCoreApplication>

namespace zuv::print {

namespace {

const QUrl kEmptyPage(QStringLiteral("about:blank"));

}  // namespace

ReadyPrintWindow::ReadyPrintWindow(WindowFactory* windows, std::function<QString()> label)
    : windows_(windows), label_(std::move(label)) {}

void ReadyPrintWindow::prepare() {
  asked_ = true;
  build();
}

void ReadyPrintWindow::build() {
  if (waiting_) return;
  PrintWindowSettings settings;
  settings.label = label_();
  settings.url = kEmptyPage;
  std::weak_ptr<ReadyPrintWindow> self = weak_from_this();
  // The callback is made before its window exists, so this slot is filled after the build. It is
  // weak, or window and callback would keep each other alive.
  auto which = std::make_shared<std::weak_ptr<PrintWindow>>();
  settings.on_page_load = [self, which](PrintWindow&, PageLoad kind) {
    auto me = self.lock();
    // A report from a window already taken must not mark a newer one as loaded.
    if (!me || kind != PageLoad::Finished || !me->waiting_ || me->waiting_ != which->lock()) return;
    me->loaded_ = true;
  };
  BuiltPrintWindow built = windows_->build_print_window(std::move(settings));
  if (!built) return;
  built.value()->hide();
  waiting_ = built.value();
  loaded_ = false;
  *which = waiting_;
}

BuiltPrintWindow ReadyPrintWindow::open(PrintWindowSettings settings) {
  if (ready()) {
    // The slot is emptied first, so no second job can get this window.
    std::shared_ptr<PrintWindow> taken = std::exchange(waiting_, nullptr);
    loaded_ = false;
    // The settings are copied here because the fallback below still needs them whole.
    if (taken->load(settings.url, settings.on_page_load)) return BuiltPrintWindow::ok(taken);
    taken->destroy();
  }
  return windows_->build_print_window(std::move(settings));
}

void ReadyPrintWindow::rendered() { build_soon(); }

void ReadyPrintWindow::close(const std::shared_ptr<PrintWindow>& window) {
  if (window) window->destroy();
  // If rendered() has already led to a new window, build() finds it waiting and returns.
  build_soon();
}

void ReadyPrintWindow::build_soon() {
  if (!asked_) return;
  // Once the caller is done: the next window is no part of this job's time.
  std::weak_ptr<ReadyPrintWindow> self = weak_from_this();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [self] {
        if (auto me = self.lock()) me->build();
      },
      Qt::QueuedConnection);
}

}  // namespace zuv::print
