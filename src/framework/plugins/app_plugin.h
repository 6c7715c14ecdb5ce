// `app`: the application's name, version and identity for the page.
#pragma once

#include "framework/plugin.h"

namespace zuv::framework::plugins {

class AppPlugin final : public Plugin {
 public:
  QString name() const override { return QStringLiteral("app"); }
  bool invoke(AppHandle& app, const QString& cmd, CallPtr call) override;
};

}  // namespace zuv::framework::plugins
