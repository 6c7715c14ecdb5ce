// Windows of the framework. Print and PDF windows (print-<ns>, pdf-<ns>) are made here too, so
// that every window has the command bridge (which refuses their calls by label) and the web
// profile of the program.
#pragma once

#include "config/window_config.h"

class QWidget;
class QWebEngineView;
class QWebEngineProfile;

namespace zuv::framework {

struct WindowHandle {
  QWidget* window = nullptr;  // top-level widget; deleting it closes the window
  QWebEngineView* view = nullptr;
};

// Creates a window on the user-interface thread: its view uses profile(), the plug-ins see
// it (window_created) before it is shown, and it is shown only when `visible` or `offscreen`.
// A label already in use, or a call before the application exists, gives {nullptr, nullptr}.
WindowHandle create_window(const config::WindowConfig& config);

// The program's one named, persistent web profile (null before the application exists).
QWebEngineProfile* profile();

}  // namespace zuv::framework
