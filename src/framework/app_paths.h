// Per-user folders of the program, named after the application identifier
// (config::build::kAppIdentifier).
#pragma once

#include <QString>

namespace zuv::framework {

// The local application data folder: web view data, the `print` and `pdf` folders.
// It is also the page's application cache directory, so PDFs the page writes and the
// ones the host renders share one `pdf` folder. Linux: $XDG_CACHE_HOME/<identifier>.
QString app_cache_dir();

// The roaming application data folder (window-state file, protected-storage fallback).
// Linux: $XDG_CONFIG_HOME/<identifier>.
QString app_config_dir();

}  // namespace zuv::framework
