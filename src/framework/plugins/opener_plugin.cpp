/*
 * Checks an address against the call's scope and hands it to a replaceable opening function. The
 * page script sends link clicks to the same command, so they pass the same check as direct calls.
 */
#include "framework/plugins/opener_plugin.h"

#include "framework/args.h"
#include "framework/plugins/scope_check.h"

#include <QDesktopServices>

namespace zuv::framework::plugins {

OpenerPlugin::OpenerPlugin(OpenUrl open) : open_(std::move(open)) {
  // Calling an empty std::function throws, so the default is filled in here, once.
  if (!open_) open_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QString OpenerPlugin::init_script() const { return link_opener_script(); }

bool OpenerPlugin::invoke(AppHandle&, const QString& cmd, CallPtr call) {
  if (cmd != QLatin1String("open_url")) return false;
  const auto url = string_arg(*call, QStringLiteral("url"));
  if (!url) return true;
  if (auto allowed = allowed_url(call->scope(), *url); !allowed) {
    call->reject(allowed.error());
    return true;
  }
  // StrictMode makes a malformed address an invalid QUrl instead of letting Qt correct it into
  // something other than the text that was checked.
  if (!open_(QUrl(*url, QUrl::StrictMode))) {
    call->reject(QStringLiteral("não foi possível abrir %1").arg(*url));
    return true;
  }
  call->resolve(QJsonValue::Null);
  return true;
}

// The window flag makes a second injection do nothing. composedPath also finds links inside open
// shadow trees. preventDefault comes after all the tests, so a click not taken over keeps its
// normal effect: Ctrl+click on an https link goes to the host, while a plain click without a
// _blank target stays with the page.
QString link_opener_script() {
  // Registered on window in the bubbling phase, so a page handler that already took the click
  // (defaultPrevented) wins.
  return QStringLiteral(R"JS((function () {
  if (window.__ZUV_LINK_OPENER__) return;
  window.__ZUV_LINK_OPENER__ = true;
  var PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] && path[i].nodeName === 'A') { link = path[i]; break; }
    }
    if (!link || typeof link.href !== 'string' || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(link.href, window.location.href); } catch (e) { return; }
    if (PROTOCOLS.indexOf(url.protocol) < 0) return;
    var host = window.__ZUV_HOST__;
    if (!host || typeof host.invoke !== 'function') return;
    event.preventDefault();
    host.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();
)JS");
}

}  // namespace zuv::framework::plugins
