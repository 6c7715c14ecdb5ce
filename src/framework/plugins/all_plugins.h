// Every plug-in of the host in registration order: window state, opener, dialog, fs, process,
// updater, then path, app, resources, secrets. (The single-instance guard, which comes first of
// all, belongs to start-up.)
#pragma once

#include "framework/plugin.h"

#include <memory>
#include <vector>

namespace zuv::framework {

std::vector<std::unique_ptr<Plugin>> make_plugins();

}  // namespace zuv::framework
