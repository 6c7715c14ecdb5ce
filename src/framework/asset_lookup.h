// How a request of the application's origin is answered from the embedded assets.
#pragma once

#include "base/outcome.h"
#include "config/csp.h"
#include "framework/embedded_assets.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace zuv::framework {

// Empty when the table holds the main page ("/index.html"); else why no program can start on it.
QString asset_table_error(const EmbeddedAssets& assets);

// Keys tried for a request path (percent-encoded, as in the URL), in order.
std::vector<std::string> asset_candidates(const QByteArray& encoded_path);

// The first candidate present; nullptr when even the main page is missing.
const AssetFile* lookup_asset(const EmbeddedAssets& assets, const QByteArray& encoded_path);

// The file's bytes; nullopt when the stream is damaged or its size is not the recorded one.
std::optional<QByteArray> decompress_asset(const AssetFile& file);

struct ServedAsset {
  QByteArray body;
  QByteArray mime;
  QString policy;  // completed policy of an HTML page, else empty
};

// Lookup, decompression, a script's check against its build-time hash, and for HTML pages
// the completed policy (and the service's origin, when given) put into the page. Fails with
// "asset not found: <path>", a damaged file, or a script that fails its hash.
Outcome<ServedAsset> serve_asset(const EmbeddedAssets& assets, const config::CspPolicy& policy,
                                 const QByteArray& encoded_path, const config::NonceSource& nonce,
                                 const QString& service_origin = {});

}  // namespace zuv::framework
