// `process`: the page may only restart the program (after an update).
#pragma once

#include "framework/plugin.h"

namespace zuv::framework::plugins {

class ProcessPlugin final : public Plugin {
 public:
  QString name() const override { return QStringLiteral("process"); }
  bool invoke(AppHandle& app, const QString& cmd, CallPtr call) override;
};

}  // namespace zuv::framework::plugins
