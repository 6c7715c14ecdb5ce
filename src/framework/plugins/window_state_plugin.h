// `window-state`: remembers size, position, maximised and full-screen state and decorations of
// every window but the splash, in `app_config_dir()/.window-state.json`. A window takes its saved
// state when it is created (still hidden); the file is written when a window closes or hides,
// when the program quits, and a second after a window was moved or resized. Visibility is
// never kept.
#pragma once

#include "framework/plugin.h"
#include "framework/plugins/window_state_file.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>

namespace zuv::framework::plugins {

class WindowStatePlugin final : public QObject, public Plugin {
  Q_OBJECT
 public:
  QString name() const override { return QStringLiteral("window-state"); }
  void setup(AppHandle& app) override;
  void window_created(AppHandle& app, const QString& label, QWidget* window) override;
  bool invoke(AppHandle& app, const QString& cmd, CallPtr call) override;

  QString file_path() const;
  void save_now();  // captures every tracked window, then writes the file

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load();
  void capture(const QString& label, QWidget* window);
  static void apply(const WindowState& state, QWidget* window);

  WindowStates states_;
  std::map<QString, QPointer<QWidget>> windows_;
  std::map<QWidget*, QString> labels_;
  std::map<QWidget*, bool> shown_;  // a window never shown has no geometry of its own yet
  bool loaded_ = false;
  QTimer pending_save_;  // a moved window is written soon after, so a killed program keeps it
};

}  // namespace zuv::framework::plugins
