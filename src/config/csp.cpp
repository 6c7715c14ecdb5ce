/*
 * Builds the Content-Security-Policy and writes it into the HTML pages. production_csp makes the
 * base list for a service origin, and development_csp widens it for the development server.
 * complete_page then works on a copy for one page: it swaps the placeholders for nonces, adds
 * those nonces and the given hashes to the policy, and inserts the meta tags. The nonces must
 * exist before the policy is turned into text, because that text has to name the same values as
 * the markup.
 */
#include "config/csp.h"

#include "config/build_settings.h"
#include "config/service_address.h"

#include <QRegularExpression>

namespace zuv::config {

namespace {

QString https(const char* host) { return QStringLiteral("https://") + QLatin1String(host); }

// Replaces each occurrence by its own fresh nonce; returns the nonces in order of appearance.
QStringList replace_placeholders(QString& text, const char* placeholder, const NonceSource& nonce) {
  QStringList made;
  const QLatin1String ph(placeholder);
  qsizetype at = 0;
  // The search resumes behind the inserted number, so new text is not scanned again. Two
  // placeholders with nonces 7 and 12 return "7", "12".
  while ((at = text.indexOf(ph, at)) >= 0) {
    const QString value = QString::number(nonce());
    text.replace(at, ph.size(), value);
    at += value.size();
    made << value;
  }
  return made;
}

void add_sources(CspPolicy& policy, const QString& directive, const QStringList& nonces, const QStringList& hashes) {
  // With nothing to add the policy stays as it is; an absent directive is not created and
  // default-src goes on applying.
  if (nonces.isEmpty() && hashes.isEmpty()) return;
  QStringList* sources = policy.find(directive);
  if (!sources) {
    policy.directives.push_back({directive, {}});
    // Taken after push_back, since growing the list can move its entries and leave older pointers
    // dangling.
    sources = &policy.directives.back().second;
  }
  // A directive of its own no longer inherits from default-src, so without 'self' a newly created
  // one would block the page's own files. The test avoids listing it twice.
  if (!sources->contains(QLatin1String("'self'"))) sources->append(QStringLiteral("'self'"));
  for (const QString& n : nonces) sources->append(QStringLiteral("'nonce-%1'").arg(n));
  sources->append(hashes);
}

// The ampersand goes first. Replaced last, it would escape the other results again: a quote would
// end as &amp;quot; instead of &quot;.
QString escape_attribute(QString value) {
  value.replace(QLatin1Char('&'), QLatin1String("&amp;"));
  value.replace(QLatin1Char('"'), QLatin1String("&quot;"));
  value.replace(QLatin1Char('<'), QLatin1String("&lt;"));
  return value;
}

// Puts the tag directly behind the opening head tag, so of two insertions the later one stands
// first in the page. Without a head, one is created behind the html tag; without either, it goes
// at the very start.
QByteArray insert_meta(const QByteArray& html, const QString& meta) {
  // The name must be followed by white space or ">", so "<header>" does not match. Being static,
  // the pattern is built once.
  static const QRegularExpression head(QStringLiteral("<head(\\s[^>]*)?>"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression html_tag(QStringLiteral("<html(\\s[^>]*)?>"),
                                           QRegularExpression::CaseInsensitiveOption);
  const QString text = QString::fromUtf8(html);
  if (const auto m = head.match(text); m.hasMatch()) {
    return (text.left(m.capturedEnd()) + meta + text.mid(m.capturedEnd())).toUtf8();
  }
  if (const auto m = html_tag.match(text); m.hasMatch()) {
    const QString opened = QStringLiteral("<head>") + meta + QStringLiteral("</head>");
    return (text.left(m.capturedEnd()) + opened + text.mid(m.capturedEnd())).toUtf8();
  }
  return (QStringLiteral("<head>") + meta + QStringLiteral("</head>") + text).toUtf8();
}

}  // namespace

// Null when the directive is absent. The pointer leads into directives and holds until that list
// is changed.
QStringList* CspPolicy::find(const QString& directive) {
  for (auto& [name, sources] : directives) {
    if (name == directive) return &sources;
  }
  return nullptr;
}

const QStringList* CspPolicy::find(const QString& directive) const {
  // The cast lets both versions share one search; find modifies nothing, and the result is const
  // again.
  return const_cast<CspPolicy*>(this)->find(directive);
}

QString CspPolicy::to_string() const {
  QStringList parts;
  for (const auto& [name, sources] : directives) {
    // A directive without sources is written as its bare name, with no trailing space.
    parts << (sources.isEmpty() ? name : name + QLatin1Char(' ') + sources.join(QLatin1Char(' ')));
  }
  return parts.join(QLatin1String("; "));
}

QString default_service_origin() { return QString::fromLatin1(build::kCloudFunctionsOrigin); }

CspPolicy production_csp(const QString& service_origin) {
  using namespace build;
  const QString project_auth = https(kHostingFirebaseApp);
  CspPolicy p;
  p.directives = {
      {"default-src", {"'self'"}},
      {"connect-src",
       {"'self'", "ipc:", "http://ipc.localhost", QLatin1String(kCloudFunctionsOrigin), https(kIdentitySignInHost),
        https(kIdentityTokenHost), https(kGoogleApisHost), https(kAppCheckHost), https(kAppCheckContentHost),
        https(kGoogleWebHost), https(kGoogleScriptHost), project_auth, https(kIdentityStorageHost),
        https(kCloudStorageHost), QLatin1String(kFunctionsEmulatorOrigin)}},
      {"font-src", {"'self'", "data:"}},
      {"frame-src",
       {https(kHostingWebApp), project_auth, https(kGoogleAccountsHost), https(kGoogleScriptHost),
        https(kGoogleWebHost), https(kCaptchaHost)}},
      {"img-src", {"'self'", "data:", "blob:", "https:", QLatin1String(kStorageEmulatorOrigin)}},
      {"media-src", {"'self'", "blob:"}},
      {"object-src", {"'none'"}},
      {"script-src",
       {"'self'", https(kGoogleScriptHost), https(kGoogleWebHost), https(kGoogleStaticHost), https(kCaptchaAltHost)}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
  };
  if (!service_origin.isEmpty()) {
    p.find("connect-src")->append(service_origin);
    p.find("img-src")->append(service_origin);
  }
  // The functions endpoint, the emulator and the service are often one origin; list it once.
  p.find("connect-src")->removeDuplicates();
  p.find("img-src")->removeDuplicates();
  return p;
}

CspPolicy development_csp(const QString& service_origin) {
  // Starts from the production list, so a source added there reaches development pages too; what
  // follows only widens it.
  CspPolicy p = production_csp(service_origin);
  const QStringList emulator = {"http://127.0.0.1:9099", "http://localhost:9099"};
  // The page and its WebSocket have different schemes, so port 1420 is listed under both http and
  // ws.
  p.find("connect-src")->append(emulator + QStringList{"http://localhost:1420", "ws://localhost:1420"});
  p.find("frame-src")->append(emulator);
  return p;
}

// base is copied, not changed, so nonces made for one page do not pile up in the policy of the
// next.
CompletedPage complete_page(const CspPolicy& base, const QByteArray& html, const QStringList& script_hashes,
                            const QStringList& style_hashes, const NonceSource& nonce, const QString& service_origin) {
  QString text = QString::fromUtf8(html);
  const QStringList script_nonces = replace_placeholders(text, kScriptNoncePlaceholder, nonce);
  const QStringList style_nonces = replace_placeholders(text, kStyleNoncePlaceholder, nonce);
  CspPolicy policy = base;
  add_sources(policy, QStringLiteral("script-src"), script_nonces, script_hashes);
  // Browsers ignore 'unsafe-inline' in a directive that also holds a nonce or a hash. One style
  // placeholder in a page therefore means that its other inline styles need a nonce or hash too.
  add_sources(policy, QStringLiteral("style-src"), style_nonces, style_hashes);
  CompletedPage out;
  out.policy = policy.to_string();
  QByteArray html_out = text.toUtf8();
  // An empty origin adds no service tag, and the page keeps just the policy tag.
  if (!service_origin.isEmpty()) html_out = insert_head_meta(html_out, QLatin1String(kServiceMetaName), service_origin);
  // Inserted last so that it ends up first in the head: a policy given in a meta tag does not
  // govern content that precedes it.
  out.html = insert_policy_meta(html_out, out.policy);
  return out;
}

// The policy is escaped because it becomes an attribute value; its single quotes, as in 'self',
// may stay since the attribute uses double ones.
QByteArray insert_policy_meta(const QByteArray& html, const QString& policy) {
  return insert_meta(html, QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
                               escape_attribute(policy) + QStringLiteral("\">"));
}

QByteArray insert_head_meta(const QByteArray& html, const QString& name, const QString& content) {
  return insert_meta(html, QStringLiteral("<meta name=\"") + escape_attribute(name) + QStringLiteral("\" content=\"") +
                               escape_attribute(content) + QStringLiteral("\">"));
}

}  // namespace zuv::config
