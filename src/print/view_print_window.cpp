#include "print/view_print_window.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace zuv::print::detail {

ViewPrintWindow::ViewPrintWindow(QWidget* top, QWebEngineView* view) : top_(top), view_(view) {}

ViewPrintWindow::~ViewPrintWindow() { destroy(); }

void ViewPrintWindow::start(const QUrl& url, std::function<void(PrintWindow&, PageLoad)> hook) {
  if (!view_) return;
  QWebEnginePage* page = view_->page();
  page->settings()->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
  std::weak_ptr<ViewPrintWindow> self = weak_from_this();
  auto alive = alive_;
  // Every load of the window counts, the address unexamined: the hook prints on the first
  // finished one.
  auto report = [self, hook, alive](PageLoad kind) {
    auto me = self.lock();
    if (!me || !*alive) return;
    hook(*me, kind);
  };
  QObject::connect(page, &QWebEnginePage::loadStarted, page, [report] { report(PageLoad::Started); });
  QObject::connect(page, &QWebEnginePage::loadFinished, page, [report](bool) { report(PageLoad::Finished); });
  view_->load(url);
}

bool ViewPrintWindow::hide() {
  if (!top_) return false;
  if (hide_on_request) top_->hide();
  return true;
}

bool ViewPrintWindow::destroy() {
  *alive_ = false;
  if (!top_) return false;
  top_->deleteLater();
  top_ = nullptr;
  return true;
}

void ViewPrintWindow::render_pdf(const QPageLayout& layout, std::function<void(QByteArray)> done) {
  if (!view_ || !*alive_) return;
  auto alive = alive_;
  view_->page()->printToPdf(
      [alive, done](const QByteArray& pdf) {
        if (*alive) done(pdf);
      },
      layout);
}

void ViewPrintWindow::render_pdf_file(const QString& path, const QPageLayout& layout, std::function<void(bool)> done) {
  if (!view_ || !*alive_) return;
  QWebEnginePage* page = view_->page();
  auto alive = alive_;
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(page, &QWebEnginePage::pdfPrintingFinished, page,
                                 [alive, done, path, connection](const QString& file, bool ok) {
                                   if (file != path) return;
                                   QObject::disconnect(*connection);
                                   if (*alive) done(ok);
                                 });
  page->printToPdf(path, layout);
}

void enable_pdf_viewer(QWebEngineView* view) {
  view->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  view->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
}

}  // namespace zuv::print::detail
