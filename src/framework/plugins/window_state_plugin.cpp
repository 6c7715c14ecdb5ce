/*
 * Keeps window states by label in memory, fills that map from the JSON file and writes it back
 * whole. A new window first gets its saved state through apply, then the event filter watches it
 * and copies its live state into the map with capture. Moves and resizes only start the timer,
 * while closing, hiding and quitting go straight to save_now. windows_ leads from label to widget
 * for saving; labels_ and shown_ are keyed by widget for the event filter.
 */
#include "framework/plugins/window_state_plugin.h"

#include "framework/app_paths.h"
#include "platform/files/atomic_file.h"
#include "framework/args.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zuv::framework::plugins {

QString WindowStatePlugin::file_path() const {
  return app_config_dir() + QLatin1Char('/') + QLatin1String(kWindowStateFileName);
}

void WindowStatePlugin::load() {
  QFile f(file_path());
  // A file that can't be opened, as on a first run, gives an empty map and still counts as loaded,
  // so later windows don't read it again.
  states_ = f.open(QIODevice::ReadOnly) ? parse_window_states(f.readAll()) : WindowStates{};
  loaded_ = true;
}

void WindowStatePlugin::setup(AppHandle&) {
  load();
  pending_save_.setSingleShot(true);
  // Each further move restarts the second: moves at 0, 400 and 900 ms cause one write, at about
  // 1900 ms.
  pending_save_.setInterval(1000);
  connect(&pending_save_, &QTimer::timeout, this, &WindowStatePlugin::save_now);
  if (auto* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, &WindowStatePlugin::save_now);
  }
}

void WindowStatePlugin::apply(const WindowState& s, QWidget* window) {
  // A position that no screen shows any more (a monitor unplugged) keeps only the size.
  bool on_screen = false;
  for (const QScreen* screen : QGuiApplication::screens()) {
    on_screen = on_screen || screen->availableGeometry().intersects(s.geometry);
  }
  if (on_screen) {
    window->setGeometry(s.geometry);
  } else {
    window->resize(s.geometry.size());
  }
  // Changing the flags re-creates the native window, so only when they differ.
  if (window->windowFlags().testFlag(Qt::FramelessWindowHint) == s.decorated) {
    // The hint is the opposite of `decorated`, so equal values are the mismatch: hint set and
    // decorated true clears the hint.
    window->setWindowFlag(Qt::FramelessWindowHint, !s.decorated);
  }
  // Both bits are cleared first, so restoring a normal state also takes a window out of maximised;
  // other bits, such as minimised, stay.
  Qt::WindowStates state = window->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen);
  if (s.maximized) state |= Qt::WindowMaximized;
  if (s.fullscreen) state |= Qt::WindowFullScreen;
  window->setWindowState(state);  // on a hidden window it takes effect when shown
}

void WindowStatePlugin::capture(const QString& label, QWidget* window) {
  // Without this, saving before the first show would replace the stored entry with a geometry the
  // user never saw.
  if (!shown_[window]) return;
  WindowState s;
  const Qt::WindowStates state = window->windowState();
  s.maximized = state.testFlag(Qt::WindowMaximized);
  s.fullscreen = state.testFlag(Qt::WindowFullScreen);
  // A maximised or full-screen window stores the size it returns to, or its present one when Qt
  // knows no normal geometry.
  s.geometry = (s.maximized || s.fullscreen) && window->normalGeometry().isValid() ? window->normalGeometry()
                                                                                   : window->geometry();
  s.decorated = !window->windowFlags().testFlag(Qt::FramelessWindowHint);
  if (s.geometry.width() > 0 && s.geometry.height() > 0) states_[label] = s;
}

void WindowStatePlugin::window_created(AppHandle&, const QString& label, QWidget* window) {
  if (!window || !window_state_kept(label)) return;
  if (!loaded_) load();
  if (const auto it = states_.find(label); it != states_.end()) apply(it->second, window);
  windows_[label] = window;
  labels_[window] = label;
  shown_[window] = window->isVisible();
  window->installEventFilter(this);
  // The pointer serves only as a map key here. Left in place, it could give a new widget at the
  // same address the old label. The QPointer in windows_ clears itself.
  connect(window, &QObject::destroyed, this, [this, window] {
    labels_.erase(window);
    shown_.erase(window);
  });
}

bool WindowStatePlugin::eventFilter(QObject* watched, QEvent* event) {
  auto* window = qobject_cast<QWidget*>(watched);
  const auto it = window ? labels_.find(window) : labels_.end();
  if (it == labels_.end()) return false;
  switch (event->type()) {
    case QEvent::Show:
      shown_[window] = true;
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
      if (window->isVisible()) {
        capture(it->second, window);
        pending_save_.start();
      }
      break;
    case QEvent::Close:
    case QEvent::Hide:
      // shown_ stays true after hiding, so the last geometry can still be captured.
      capture(it->second, window);
      save_now();
      break;
    default:
      break;
  }
  return false;
}

void WindowStatePlugin::save_now() {
  pending_save_.stop();
  for (const auto& [label, window] : windows_) {
    // A destroyed window is skipped, but its last captured state stays in states_ and is written
    // too.
    if (window) capture(label, window);
  }
  QDir().mkpath(app_config_dir());
  // A failed write keeps the last good file; the geometry is only a convenience.
  (void)platform::atomic_write(file_path(), serialize_window_states(states_));
}

bool WindowStatePlugin::invoke(AppHandle& app, const QString& cmd, CallPtr call) {
  if (cmd == QLatin1String("filename")) {
    call->resolve(QLatin1String(kWindowStateFileName));
  } else if (cmd == QLatin1String("save_window_state")) {
    save_now();
    call->resolve(QJsonValue::Null);
  } else if (cmd == QLatin1String("restore_state")) {
    const auto label = string_arg(*call, QStringLiteral("label"));
    if (!label) return true;
    QWidget* window = app.window(*label);
    if (!window) {
      call->reject(QStringLiteral("janela inexistente: %1").arg(*label));
      return true;
    }
    // A label without a saved entry still resolves, with the window left as it is.
    if (const auto it = states_.find(*label); it != states_.end() && window_state_kept(*label)) {
      apply(it->second, window);
    }
    call->resolve(QJsonValue::Null);
  } else {
    return false;
  }
  return true;
}

}  // namespace zuv::framework::plugins
