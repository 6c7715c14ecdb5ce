// `fs`: `write_file` and `mkdir` within the call's scope (or the files chosen in the save
// dialog). Paths are resolved the way the kernel will before the check, and the resolved path
// is then reached by descriptor without following links, so what was checked is what is touched.
// `open` and `write` write a large file in pieces that appears only whole (StagedFile), held by
// number in the resource table; `plugin:resources|close` on an unfinished one drops it unwritten.
#pragma once

#include "framework/plugin.h"
#include "framework/plugins/resource_table.h"

#include <memory>

namespace zuv::framework::plugins {

class FsPlugin final : public Plugin {
 public:
  explicit FsPlugin(std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>())
      : resources_(std::move(resources)) {}
  QString name() const override { return QStringLiteral("fs"); }
  bool invoke(AppHandle& app, const QString& cmd, CallPtr call) override;

 private:
  std::shared_ptr<ResourceTable> resources_;
};

}  // namespace zuv::framework::plugins
