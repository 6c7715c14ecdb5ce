// One window definition: the configured windows and the ones printing opens go through it.
#pragma once

#include <QString>

#include <optional>

namespace zuv::config {

// Sizes in logical pixels.
struct WindowConfig {
  QString label;
  QString url;  // a page of the embedded assets ("index.html"); empty: about:blank
  QString title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool center = false;
  bool visible = true;
  bool maximized = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool focus = true;
  // Rendered but never mapped on a screen (print and PDF rendering windows).
  bool offscreen = false;
  // The built-in PDF viewer (plug-ins on this window's view only).
  bool pdf_viewer = false;
};

}  // namespace zuv::config
