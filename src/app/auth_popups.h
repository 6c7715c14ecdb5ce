// Sign-in pop-ups of the identity provider: on `main` only, a new-window request to an
// allowed sign-in address opens as a real pop-up that keeps its opener; every other request
// opens nothing.
#pragma once

#include <QStringView>

class QWebEngineView;

namespace zuv::app {

// https on one of AUTH_POPUP_HOSTS (any port, path, query), or the local sign-in emulator
// (http, localhost or 127.0.0.1, port 9099). The scheme is compared as written; the host is
// lower-cased.
bool is_auth_popup_url(QStringView url);

void enable_auth_popups(QWebEngineView* main);

}  // namespace zuv::app
