// The framework's application: the web profile with the asset scheme, the windows with their
// bridges, the plug-ins, and the routing of every page call through the permission table.
#pragma once

#include "config/app_config.h"
#include "framework/embedded_assets.h"
#include "framework/plugin.h"
#include "framework/window.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class QWebEngineProfile;
class QWebEngineView;

namespace zuv::framework {

class HostBridge;
class SingleInstance;
class FrameworkWindow;

// The web engine's own texts (form validation messages, error pages) in Portuguese whatever
// the system's language. Must run before the application object exists.
void use_portuguese_engine();

class Application final : public QObject, public AppHandle {
  Q_OBJECT
 public:
  using CommandHandler = std::function<bool(Application&, CallPtr)>;
  using SetupStep = std::function<void(Application&)>;

  // Needs the QApplication. `assets` serve the application's origin for the whole run. Null with
  // `error` set when the assets have no main page or the profile or folders cannot be made.
  static std::unique_ptr<Application> create(config::AppConfig config, const EmbeddedAssets& assets,
                                             std::vector<std::unique_ptr<Plugin>> plugins, QString* error);
  ~Application() override;

  static Application* instance();

  void set_setup(SetupStep step) { setup_ = std::move(step); }
  void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
  void set_single_instance(SingleInstance* guard) { single_instance_ = guard; }

  // Runs the event loop; once it is ready, creates the configured windows in order and runs
  // the setup step. A window that cannot be made ends the process ("Failed to setup app: ").
  int exec();

  WindowHandle create_window(const config::WindowConfig& config, QString* error = nullptr);
  QWebEngineView* view(const QString& label) const;
  // Removes a window at once, without asking its page.
  void destroy_window(const QString& label);
  QWebEngineProfile* profile() const { return profile_; }
  const config::AppConfig& config() const { return config_; }
  const config::PathVariables& path_variables() const { return path_vars_; }

  // AppHandle
  QString name() const override { return config_.product_name; }
  QString version() const override { return config_.version; }
  QString identifier() const override { return config_.identifier; }
  QWidget* window(const QString& label) const override;
  QStringList window_labels() const override;
  QJsonObject plugin_config(const QString& plugin) const override;
  void allow_fs_path(const QString& absolute_path) override;
  bool fs_path_allowed(const QString& normalized_path) const override;
  void restart() override;

 private:
  Application(config::AppConfig config, std::vector<std::unique_ptr<Plugin>> plugins);
  void route(HostBridge& bridge, const QString& id, const QString& command, const QJsonValue& args);
  void quit_when_no_window_left();
  // A main-frame navigation a window refused, opened in the computer's browser.
  void open_outside(const QUrl& url);

  config::AppConfig config_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  QWebEngineProfile* profile_ = nullptr;
  config::PathVariables path_vars_;
  QHash<QString, QPointer<FrameworkWindow>> windows_;
  QStringList order_;  // labels in creation order
  SetupStep setup_;
  CommandHandler handler_;
  SingleInstance* single_instance_ = nullptr;
  mutable QMutex fs_mutex_;
  QSet<QString> fs_allowed_;
};

// Where a window of geometry `window` (client area) goes on a screen whose free area is
// `available`: as large as it was, shrunk to what the screen holds with room for the frame, and
// moved so that its title bar and edges stay on the screen.
QRect fit_rect_on_screen(const QRect& window, const QRect& available);

}  // namespace zuv::framework
