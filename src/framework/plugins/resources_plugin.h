// `resources`: `close` drops an object the page holds by number (a pending update it will not install).
#pragma once

#include "framework/plugin.h"
#include "framework/plugins/resource_table.h"

namespace zuv::framework::plugins {

class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}
  QString name() const override { return QStringLiteral("resources"); }
  bool invoke(AppHandle& app, const QString& cmd, CallPtr call) override;

 private:
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace zuv::framework::plugins
