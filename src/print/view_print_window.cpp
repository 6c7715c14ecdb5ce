#include "print/view_print_window.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace zuv::print::detail {

namespace {

// A print window loads its current document and nothing else: the page inlines every picture
// and font it prints (data: addresses never reach this), so any other request, a local file or
// a remote address alike, is refused. Qt asks on the user-interface thread, where loads start.
class OwnDocumentOnly : public QWebEngineUrlRequestInterceptor {
 public:
  OwnDocumentOnly(std::shared_ptr<QUrl> document, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), document_(std::move(document)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    if (url == *document_ || url.scheme() == QLatin1String("data")) return;
    info.block(true);
  }

 private:
  std::shared_ptr<QUrl> document_;
};

}  // namespace

ViewPrintWindow::ViewPrintWindow(QWidget* top, QWebEngineView* view) : top_(top), view_(view) {}

ViewPrintWindow::~ViewPrintWindow() { destroy(); }

void ViewPrintWindow::start(const QUrl& url, std::function<void(PrintWindow&, PageLoad)> hook) {
  if (!view_) return;
  QWebEnginePage* page = view_->page();
  QWebEngineSettings* settings = page->settings();
  settings->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
  // The page laid the document out already: nothing in it runs, and it reads no other file.
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  page->setUrlRequestInterceptor(new OwnDocumentOnly(document_, page));
  std::weak_ptr<ViewPrintWindow> self = weak_from_this();
  auto alive = alive_;
  // Every load of the window counts, the address unexamined: the hook prints on the first
  // finished one.
  auto report = [self, hook = hook_, alive](PageLoad kind) {
    auto me = self.lock();
    if (!me || !*alive || !*hook) return;
    // A copy: the hook may load the next document, which replaces it.
    auto current = *hook;
    current(*me, kind);
  };
  QObject::connect(page, &QWebEnginePage::loadStarted, page, [report] { report(PageLoad::Started); });
  QObject::connect(page, &QWebEnginePage::loadFinished, page, [report](bool) { report(PageLoad::Finished); });
  load(url, std::move(hook));
}

bool ViewPrintWindow::load(const QUrl& url, std::function<void(PrintWindow&, PageLoad)> on_page_load) {
  if (!view_ || !*alive_) return false;
  *document_ = url;
  *hook_ = std::move(on_page_load);
  view_->load(url);
  return true;
}

bool ViewPrintWindow::hide() {
  if (!top_) return false;
  if (hide_on_request) top_->hide();
  return true;
}

QString ViewPrintWindow::document_title() const {
  if (!view_) return {};
  // Without a title element the engine names the page by its address.
  const QString title = view_->page()->title();
  const QUrl url = view_->page()->url();
  if (title == url.toString() || title == url.toDisplayString() || title == url.toLocalFile() ||
      title == url.fileName())
    return {};
  return title;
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
