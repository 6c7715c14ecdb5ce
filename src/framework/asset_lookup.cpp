/*
 * Finds the embedded file for a request path, unpacks it and prepares it for the page. A path
 * becomes a list of keys tried in order, and the first one present is decompressed with Brotli. A
 * file with a recorded script hash must match it, and an HTML page gets its policy completed with
 * the hashes of its scripts and styles. Failures come back as an Outcome with a message.
 */
#include "framework/asset_lookup.h"

#include <QLoggingCategory>
#include <QUrl>

#include <brotli/decode.h>
#include <openssl/sha.h>

namespace zuv::framework {

namespace {

// The info threshold keeps the debug line for each missed key out of the log unless the category
// is turned up.
Q_LOGGING_CATEGORY(lcAssets, "zuv.assets", QtInfoMsg)

const std::string kIndex = "/index.html";

bool ends_with(std::string_view s, std::string_view tail) {
  // The size test comes first: with a longer tail the subtraction would wrap and substr() would
  // throw.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

QStringList to_list(std::span<const std::string_view> hashes) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(hashes.size()));
  for (std::string_view h : hashes) out << QString::fromUtf8(h.data(), qsizetype(h.size()));
  return out;
}

}  // namespace

std::vector<std::string> asset_candidates(const QByteArray& encoded_path) {
  QByteArray path = encoded_path;
  // "/docs/" loses its slash and gives "/docs", "/docs.html", "/docs/index.html" and
  // "/index.html", in that order. "/" becomes empty and gives the main page alone. Since the main
  // page ends each list, an unknown path gets that page instead of an error.
  if (path.endsWith('/')) path.chop(1);
  // Invalid escapes stay as written; invalid UTF-8 becomes U+FFFD, never a refusal.
  const std::string decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(path)).toStdString();
  if (decoded.empty()) return {kIndex};
  const std::string key = decoded.front() == '/' ? decoded : "/" + decoded;
  return {key, key + ".html", key + "/index.html", kIndex};
}

QString asset_table_error(const EmbeddedAssets& assets) {
  if (assets.find("/index.html")) return {};
  return QStringLiteral("the embedded assets have no /index.html");
}

const AssetFile* lookup_asset(const EmbeddedAssets& assets, const QByteArray& encoded_path) {
  for (const std::string& key : asset_candidates(encoded_path)) {
    if (const AssetFile* f = assets.find(key)) return f;
    qCDebug(lcAssets) << "no asset" << key.c_str();
  }
  return nullptr;
}

std::optional<QByteArray> decompress_asset(const AssetFile& file) {
  QByteArray out(qsizetype(file.raw_size), Qt::Uninitialized);
  // Goes in as the room in the buffer and comes out as the bytes written. A longer stream fails in
  // the decoder and a shorter one at the size comparison, so the uninitialized buffer is returned
  // only when completely filled.
  std::size_t size = file.raw_size;
  const auto rc = BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != file.raw_size) return std::nullopt;
  return out;
}

Outcome<ServedAsset> serve_asset(const EmbeddedAssets& assets, const config::CspPolicy& policy,
                                 const QByteArray& encoded_path, const config::NonceSource& nonce,
                                 const QString& service_origin) {
  const AssetFile* file = lookup_asset(assets, encoded_path);
  if (!file) return Outcome<ServedAsset>::fail(QStringLiteral("asset not found: ") + QString::fromUtf8(encoded_path));
  const QString key = QString::fromUtf8(file->key.data(), qsizetype(file->key.size()));
  std::optional<QByteArray> bytes = decompress_asset(*file);
  if (!bytes) return Outcome<ServedAsset>::fail(QStringLiteral("damaged asset: ") + key);

  // The hash covers the decompressed bytes; a file without a recorded hash skips the check.
  if (!file->script_hash.empty()) {
    // OpenSSL's digest uses the CPU's SHA instructions: several times Qt's own.
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char*>(bytes->constData()), std::size_t(bytes->size()),
           reinterpret_cast<unsigned char*>(digest.data()));
    const QByteArray source = "'sha256-" + digest.toBase64() + "'";
    // The recorded hash has the form of a policy source, quotes included: 32 digest bytes make 44
    // base64 characters, 53 with the prefix and closing quote.
    if (std::string_view(source.constData(), std::size_t(source.size())) != file->script_hash) {
      return Outcome<ServedAsset>::fail(QStringLiteral("script does not match its build hash: ") + key);
    }
  }

  ServedAsset served;
  served.mime = QByteArray(file->mime.data(), qsizetype(file->mime.size()));
  // The key of the file found decides, not the requested path: "/settings" answered by
  // "/index.html" gets the main page's hashes.
  if (ends_with(file->key, ".html")) {
    QStringList scripts = to_list(assets.global_script_hashes);
    QStringList styles;
    if (const PageHashes* own = assets.page(file->key)) {
      scripts << to_list(own->script_hashes);
      styles << to_list(own->style_hashes);
    }
    config::CompletedPage page = config::complete_page(policy, *bytes, scripts, styles, nonce, service_origin);
    served.body = std::move(page.html);
    served.policy = std::move(page.policy);
  } else {
    served.body = std::move(*bytes);
  }
  return Outcome<ServedAsset>::ok(std::move(served));
}

}  // namespace zuv::framework
