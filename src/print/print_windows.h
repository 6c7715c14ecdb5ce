// The windows printing opens: the hidden print window of a job and the PDF viewer window.
// The runner and the commands build them through WindowFactory, so the product uses the
// framework's windows and the tests their own.
#pragma once

#include "base/outcome.h"

#include <QByteArray>
#include <QPageLayout>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWebEngineProfile;

namespace zuv::print {

enum class PageLoad { Started, Finished };

// One job's window. Calls are made on the user-interface thread; render callbacks run
// there too, at most once, and not at all once the window is destroyed.
class PrintWindow {
 public:
  virtual ~PrintWindow() = default;
  // Loads another document in place of the current one, its loads reported to `on_page_load`
  // instead; meant for a window whose last load has finished. False once it is destroyed.
  virtual bool load(const QUrl& url, std::function<void(PrintWindow&, PageLoad)> on_page_load) = 0;
  virtual bool hide() = 0;
  // The loaded document's own title (its title element); empty when it has none.
  virtual QString document_title() const = 0;
  virtual bool destroy() = 0;
  // The loaded page as PDF bytes; empty bytes are a failed rendering.
  virtual void render_pdf(const QPageLayout& layout, std::function<void(QByteArray)> done) = 0;
  virtual void render_pdf_file(const QString& path, const QPageLayout& layout, std::function<void(bool)> done) = 0;
};

struct PrintWindowSettings {
  QString label;
  QUrl url;  // a file address, loaded as an outside address
  QString title;
  QPoint position{-32000, -32000};
  QSize inner_size{320, 800};
  bool decorations = false;
  bool taskbar = false;
  bool focused = false;
  std::function<void(PrintWindow&, PageLoad)> on_page_load;
};

struct PdfWindowSettings {
  QString label;
  QUrl url;
  QString title;
  QSize inner_size{900, 1000};
  QSize min_inner_size{480, 400};
};

// The window, or why it was not built.
using BuiltPrintWindow = Outcome<std::shared_ptr<PrintWindow>>;

class WindowFactory {
 public:
  virtual ~WindowFactory() = default;
  virtual BuiltPrintWindow build_print_window(PrintWindowSettings settings) = 0;
  // The viewer window stays open until the user closes it. Answers the error text, if any.
  virtual std::optional<QString> build_pdf_window(PdfWindowSettings settings) = 0;
};

// Windows made directly with Qt WebEngine views (the test host), on `profile` or else on an
// off-the-record profile of their own.
std::unique_ptr<WindowFactory> make_qt_window_factory(QWebEngineProfile* profile = nullptr);

}  // namespace zuv::print
