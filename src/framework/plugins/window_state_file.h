// The window-state file: each window's last geometry and state by label. Pure data, no widgets.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <map>

namespace zuv::framework::plugins {

inline constexpr const char* kWindowStateFileName = ".window-state.json";

struct WindowState {
  QRect geometry;  // the normal (not maximised) client area
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};
using WindowStates = std::map<QString, WindowState>;

// Damaged files and entries give nothing rather than a bad geometry.
WindowStates parse_window_states(const QByteArray& json);
QByteArray serialize_window_states(const WindowStates& states);

// The splash is never kept. Print and PDF windows carry a fresh time in their label, so their
// entries could never be used again and would only make the file grow with every print.
bool window_state_kept(const QString& label);

}  // namespace zuv::framework::plugins
