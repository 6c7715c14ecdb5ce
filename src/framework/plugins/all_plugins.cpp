/*
 * Builds the plug-in objects and hands their ownership to the caller in one vector, whose order is
 * the registration order. Most plug-ins stand alone; three are tied together by a common resource
 * table.
 */
#include "framework/plugins/all_plugins.h"

#include "framework/plugins/app_plugin.h"
#include "framework/plugins/dialog_plugin.h"
#include "framework/plugins/fs_plugin.h"
#include "framework/plugins/opener_plugin.h"
#include "framework/plugins/path_plugin.h"
#include "framework/plugins/process_plugin.h"
#include "framework/plugins/resources_plugin.h"
#include "framework/plugins/secrets_plugin.h"
#include "framework/plugins/updater_plugin.h"
#include "framework/plugins/window_state_plugin.h"

namespace zuv::framework {

std::vector<std::unique_ptr<Plugin>> make_plugins() {
  using namespace plugins;
  // One table for the fs, updater and resources plug-ins: an entry made through one can be reached
  // by the others, which separate tables would prevent. Shared ownership keeps it alive until its
  // last holder is gone.
  auto resources = std::make_shared<ResourceTable>();
  std::vector<std::unique_ptr<Plugin>> all;
  all.push_back(std::make_unique<WindowStatePlugin>());
  all.push_back(std::make_unique<OpenerPlugin>());
  all.push_back(std::make_unique<DialogPlugin>());
  all.push_back(std::make_unique<FsPlugin>(resources));
  all.push_back(std::make_unique<ProcessPlugin>());
  all.push_back(std::make_unique<UpdaterPlugin>(resources));
  all.push_back(std::make_unique<PathPlugin>());
  all.push_back(std::make_unique<AppPlugin>());
  all.push_back(std::make_unique<ResourcesPlugin>(resources));
  all.push_back(std::make_unique<SecretsPlugin>());
  return all;
}

}  // namespace zuv::framework
