// `opener`: opens addresses with the computer's default handler, within the call's scope, and
// puts the link script into every page so that new-window and modified link clicks leave the
// program instead of navigating the web view.
#pragma once

#include "framework/plugin.h"

#include <QUrl>

#include <functional>

namespace zuv::framework::plugins {

class OpenerPlugin final : public Plugin {
 public:
  using OpenUrl = std::function<bool(const QUrl&)>;
  // Defaults to QDesktopServices::openUrl; tests pass a recorder.
  explicit OpenerPlugin(OpenUrl open = {});
  QString name() const override { return QStringLiteral("opener"); }
  QString init_script() const override;
  bool invoke(AppHandle& app, const QString& cmd, CallPtr call) override;

 private:
  OpenUrl open_;
};

// The page-side click handler (also used by tests that drive it in a web page).
QString link_opener_script();

}  // namespace zuv::framework::plugins
