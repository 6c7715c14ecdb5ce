// Print and PDF windows made directly with Qt WebEngine views on one off-the-record profile:
// the test host's windows, with the same settings the framework's windows get.
#include "print/view_print_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace zuv::print {

namespace {

// Builds both kinds of window and keeps their labels unique: a label is claimed before the view
// exists and given back when the view is destroyed, so it can then be used again.
class QtWindowFactory : public WindowFactory {
 public:
  explicit QtWindowFactory(QWebEngineProfile* profile) : profile_(profile) {}

  BuiltPrintWindow build_print_window(PrintWindowSettings s) override {
    if (!claim(s.label)) return BuiltPrintWindow::fail(QStringLiteral("a janela %1 já existe").arg(s.label));
    auto* view = new QWebEngineView();
    // The view is the page's parent, so the page goes with it; the profile is shared by the
    // factory's windows.
    view->setPage(new QWebEnginePage(profile(), view));
    track(view, s.label);
    Qt::WindowFlags flags = Qt::Window;
    if (!s.decorations) flags |= Qt::FramelessWindowHint;
    if (!s.taskbar) flags |= Qt::Tool;
    if (!s.focused) flags |= Qt::WindowDoesNotAcceptFocus;
    view->setWindowFlags(flags);
    // Without this, showing the window could take the focus from the one the user is working in.
    view->setAttribute(Qt::WA_ShowWithoutActivating, !s.focused);
    view->setWindowTitle(s.title);
    view->move(s.position);
    view->resize(s.inner_size);
    view->show();
    auto window = std::make_shared<detail::ViewPrintWindow>(view, view);
    // The hook is moved out of `s` here and must not be read from it afterwards.
    window->start(s.url, std::move(s.on_page_load));
    return BuiltPrintWindow::ok(window);
  }

  std::optional<QString> build_pdf_window(PdfWindowSettings s) override {
    if (!claim(s.label)) return QStringLiteral("a janela %1 já existe").arg(s.label);
    auto* view = new QWebEngineView();
    view->setPage(new QWebEnginePage(profile(), view));
    track(view, s.label);
    // Nobody holds this view: closing it deletes it, which also frees its label.
    view->setAttribute(Qt::WA_DeleteOnClose);
    detail::enable_pdf_viewer(view);
    view->setWindowTitle(s.title);
    view->resize(s.inner_size);
    view->setMinimumSize(s.min_inner_size);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect r(QPoint(), s.inner_size);
      // On an available area of 1920 x 1040 from the origin, a 900 x 1000 window lands at (510,
      // 20).
      r.moveCenter(screen->availableGeometry().center());
      view->move(r.topLeft());
    }
    view->load(s.url);
    view->show();
    return std::nullopt;
  }

 private:
  QWebEngineProfile* profile() {
    // Made on first use when the caller gave none, and owned by the application.
    if (!profile_) profile_ = new QWebEngineProfile(qApp);  // off the record
    return profile_;
  }
  bool claim(const QString& label) {
    if (labels_.contains(label)) return false;
    labels_.insert(label);
    return true;
  }
  void track(QWidget* w, const QString& label) {
    w->setObjectName(label);
    // The lambda uses the factory's label set, so the factory has to outlive its views.
    QObject::connect(w, &QObject::destroyed, qApp, [this, label] { labels_.remove(label); });
  }

  QWebEngineProfile* profile_ = nullptr;
  QSet<QString> labels_;
};

}  // namespace

std::unique_ptr<WindowFactory> make_qt_window_factory(QWebEngineProfile* profile) {
  return std::make_unique<QtWindowFactory>(profile);
}

}  // namespace zuv::print
