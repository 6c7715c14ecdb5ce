// Print and PDF windows as framework windows, so the command bridge knows their labels and
// refuses their calls, and their views use the program's profile.
#include "print/framework_windows.h"

#include "framework/window.h"
#include "print/view_print_window.h"

namespace zuv::print {

namespace {

class FrameworkWindowFactory : public WindowFactory {
 public:
  BuiltPrintWindow build_print_window(PrintWindowSettings s) override {
    config::WindowConfig c;
    c.label = s.label;
    c.title = s.title;
    c.width = s.inner_size.width();
    c.height = s.inner_size.height();
    c.decorations = s.decorations;
    c.focus = s.focused;
    c.resizable = false;
    c.visible = false;
    // Rendered, never mapped: the framework's form of an off-screen window.
    c.offscreen = true;
    framework::WindowHandle h = framework::create_window(c);
    if (!h.window || !h.view) return BuiltPrintWindow::fail(QStringLiteral("a janela %1 não foi criada").arg(s.label));
    h.window->move(s.position);
    auto window = std::make_shared<detail::ViewPrintWindow>(h.window, h.view);
    // Hiding a window that is never mapped would only stop its rendering.
    window->hide_on_request = false;
    window->start(s.url, std::move(s.on_page_load));
    return BuiltPrintWindow::ok(window);
  }

  std::optional<QString> build_pdf_window(PdfWindowSettings s) override {
    config::WindowConfig c;
    c.label = s.label;
    c.title = s.title;
    c.width = s.inner_size.width();
    c.height = s.inner_size.height();
    c.min_width = s.min_inner_size.width();
    c.min_height = s.min_inner_size.height();
    c.center = true;
    c.pdf_viewer = true;
    framework::WindowHandle h = framework::create_window(c);
    if (!h.window || !h.view) return QStringLiteral("a janela %1 não foi criada").arg(s.label);
    h.view->load(s.url);
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<WindowFactory> make_framework_window_factory() { return std::make_unique<FrameworkWindowFactory>(); }

}  // namespace zuv::print
