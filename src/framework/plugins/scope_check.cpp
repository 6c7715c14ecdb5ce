/*
 * Decides whether a path or an address may be used under a scope. For paths, the requested path
 * and the scope's "path" patterns are both resolved to real locations before they are compared, so
 * links cannot make the two disagree. Addresses are parsed first, then matched as the text they
 * came in.
 */
#include "framework/plugins/scope_check.h"

#include "framework/plugins/path_rules.h"

#include <QUrl>

#include "framework/scope.h"

namespace zuv::framework::plugins {

namespace {
QString real_pattern(const QString& pattern) {
  qsizetype glob = pattern.size();
  for (const QChar c : {QLatin1Char('*'), QLatin1Char('?'), QLatin1Char('[')}) {
    const qsizetype at = pattern.indexOf(c);
    if (at >= 0 && at < glob) glob = at;
  }
  if (glob == pattern.size()) {
    auto whole = resolve_real_path(pattern);
    return whole ? whole.value() : pattern;
  }
  const qsizetype cut = pattern.left(glob).lastIndexOf(QLatin1Char('/'));
  if (cut <= 0) return pattern;
  auto folder = resolve_real_path(pattern.left(cut));
  if (!folder) return pattern;
  // The tail starts with its own slash, so a root folder must add nothing or the pattern would
  // begin with "//".
  const QString base = folder.value() == QLatin1String("/") ? QString() : folder.value();
  return base + pattern.mid(cut);
}

void resolve_entries(std::vector<ScopeEntry>& entries) {
  for (ScopeEntry& e : entries) {
    if (e.key == QLatin1String("path")) e.pattern = real_pattern(e.pattern);
  }
}
}  // namespace

ResolvedScope with_real_path_patterns(const ResolvedScope& scope) {
  ResolvedScope out = scope;
  resolve_entries(out.allow);
  resolve_entries(out.deny);
  return out;
}

Outcome<QString> allowed_fs_path(const ResolvedScope& scope, const AppHandle& app, const QString& path) {
  auto real = resolve_real_path(path);
  if (!real) return real;
  const QString& p = real.value();
  if (app.fs_path_allowed(p) || scope_allows(with_real_path_patterns(scope), QStringLiteral("path"), p)) {
    return real;
  }
  return Outcome<QString>::fail(QStringLiteral("caminho não permitido: %1").arg(path));
}

Status allowed_url(const ResolvedScope& scope, const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().isEmpty()) {
    return Status::fail(QStringLiteral("endereço inválido: %1").arg(url));
  }
  // Local files never leave through the opener, whatever a scope says.
  if (parsed.isLocalFile() || parsed.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 ||
      !scope_allows(scope, QStringLiteral("url"), url)) {
    return Status::fail(QStringLiteral("endereço não permitido: %1").arg(url));
  }
  return success();
}

}  // namespace zuv::framework::plugins
