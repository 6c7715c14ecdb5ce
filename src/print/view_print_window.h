// Not for outside use: a print window over a Qt WebEngine view, shared by the window factories.
#pragma once

#include "print/print_windows.h"

#include <QPointer>
#include <QWebEngineView>

namespace zuv::print::detail {

class ViewPrintWindow : public PrintWindow, public std::enable_shared_from_this<ViewPrintWindow> {
 public:
  // `top` is the top-level widget that owns `view` (they may be the same).
  ViewPrintWindow(QWidget* top, QWebEngineView* view);
  ~ViewPrintWindow() override;

  // Sets the view up for printing, loads `url` and reports the view's loads to `hook`.
  void start(const QUrl& url, std::function<void(PrintWindow&, PageLoad)> hook);

  bool load(const QUrl& url, std::function<void(PrintWindow&, PageLoad)> on_page_load) override;
  bool hide() override;
  QString document_title() const override;
  bool destroy() override;
  void render_pdf(const QPageLayout& layout, std::function<void(QByteArray)> done) override;
  void render_pdf_file(const QString& path, const QPageLayout& layout, std::function<void(bool)> done) override;

  bool hide_on_request = true;  // false for windows the framework never maps

 private:
  QPointer<QWidget> top_;
  QPointer<QWebEngineView> view_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The one document the page may load, and who hears of its loads.
  std::shared_ptr<QUrl> document_ = std::make_shared<QUrl>();
  std::shared_ptr<std::function<void(PrintWindow&, PageLoad)>> hook_ =
      std::make_shared<std::function<void(PrintWindow&, PageLoad)>>();
};

// Plug-ins and the built-in PDF viewer on that view only.
void enable_pdf_viewer(QWebEngineView* view);

}  // namespace zuv::print::detail
