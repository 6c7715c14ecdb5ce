// The content-security policy of the served pages and its completion for one HTML page.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace zuv::config {

// Placeholders the page build writes into nonce attributes.
inline constexpr const char* kScriptNoncePlaceholder = "__ZUV_SCRIPT_NONCE__";
inline constexpr const char* kStyleNoncePlaceholder = "__ZUV_STYLE_NONCE__";

// Directive name -> sources; the order of directives is kept but carries no meaning.
QString default_service_origin();

struct CspPolicy {
  std::vector<std::pair<QString, QStringList>> directives;

  QStringList* find(const QString& directive);
  const QStringList* find(const QString& directive) const;
  QString to_string() const;  // "default-src 'self'; connect-src ..."
};

// Both list `service_origin` (the cloud service's checked origin) in connect-src and img-src.
CspPolicy production_csp(const QString& service_origin = default_service_origin());
CspPolicy development_csp(const QString& service_origin = default_service_origin());

struct CompletedPage {
  QByteArray html;  // placeholders replaced, the policy as the first element of <head>
  QString policy;
};

using NonceSource = std::function<quint64()>;

// Completes the policy for one page: fresh nonces for every placeholder, then the hashes.
// `html` is taken as UTF-8 (invalid bytes replaced). A non-empty `service_origin` goes into the
// page as <meta name="zuv-service">, right after the policy.
CompletedPage complete_page(const CspPolicy& base, const QByteArray& html, const QStringList& script_hashes,
                            const QStringList& style_hashes, const NonceSource& nonce,
                            const QString& service_origin = {});

// Puts <meta http-equiv="Content-Security-Policy"> right after the opening <head> tag (or
// opens a head for it), so the policy governs every later element of the page.
QByteArray insert_policy_meta(const QByteArray& html, const QString& policy);

// Puts <meta name="..." content="..."> right after the opening <head> tag (or opens a head).
QByteArray insert_head_meta(const QByteArray& html, const QString& name, const QString& content);

}  // namespace zuv::config
