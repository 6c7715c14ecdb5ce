// `fs`: `write_file` and `mkdir` within the call's scope (or the files chosen in the save
// dialog). Paths are resolved the way the kernel will before the check, and the resolved path
// is then reached by descriptor without following links, so what was checked is what is touched.
// The granted `open` and `write` are not provided and answer "not found".
#pragma once

#include "framework/plugin.h"

namespace zuv::framework::plugins {

class FsPlugin final : public Plugin {
 public:
  QString name() const override { return QStringLiteral("fs"); }
  bool invoke(AppHandle& app, const QString& cmd, CallPtr call) override;
};

}  // namespace zuv::framework::plugins
