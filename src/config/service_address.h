// The cloud service's address, read once at start. It completes the pages' policy (connect-src
// and img-src) and reaches the page through a <meta name="zuv-service"> of every served page.
#pragma once

#include "base/outcome.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace zuv::config {

inline constexpr const char* kServiceUrlVariable = "ZUV_SERVICE_URL";
inline constexpr const char* kServiceMetaName = "zuv-service";

// "scheme://host[:port]" of an address the policy may list: https to any host name, http only
// to the loopback host (127.0.0.0/8, localhost, [::1]); nothing but an optional "/" after it.
std::optional<QString> service_origin(const QString& address);

// ZUV_SERVICE_URL when set and not empty, else the build's default.
Outcome<QString> service_origin_from(const QProcessEnvironment& env);

}  // namespace zuv::config
