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
struct CspPolicy {
  std::vector<std::pair<QString, QStringList>> directives;

  QStringList* find(const QString& directive);
  const QStringList* find(const QString& directive) const;
  QString to_string() const;  // "default-src 'self'; connect-src ..."
};

CspPolicy production_csp();
CspPolicy development_csp();

struct CompletedPage {
  QByteArray html;  // placeholders replaced, the policy as the first element of <head>
  QString policy;
};

using NonceSource = std::function<quint64()>;

// Completes the policy for one page: fresh nonces for every placeholder, then the hashes.
// `html` is taken as UTF-8 (invalid bytes replaced).
CompletedPage complete_page(const CspPolicy& base, const QByteArray& html,
                            const QStringList& script_hashes, const QStringList& style_hashes,
                            const NonceSource& nonce);

// Puts <meta http-equiv="Content-Security-Policy"> right after the opening <head> tag (or
// opens a head for it), so the policy governs every later element of the page.
QByteArray insert_policy_meta(const QByteArray& html, const QString& policy);

}  // namespace zuv::config
