/*
 * Converts window states to and from JSON and decides by label which windows are worth
 * remembering. Reading is tolerant: each entry is judged alone, so a damaged file costs its bad
 * entries and the rest survive. Writing uses the same keys and puts out every state it is given.
 */
#include "framework/plugins/window_state_file.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace zuv::framework::plugins {

namespace {
constexpr int kMaxExtent = 100000;

// Accepts whole numbers within the limits and writes `out` only then. 1280 passes, 1.5 fails for
// its fraction, and the text "1" or a missing key fails because it is no JSON number.
bool whole(const QJsonValue& v, int low, int high, int& out) {
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  if (d != static_cast<double>(static_cast<long long>(d)) || d < low || d > high) return false;
  out = static_cast<int>(d);
  return true;
}
}  // namespace

WindowStates parse_window_states(const QByteArray& json) {
  WindowStates out;
  // Text that is not JSON, or whose top level is an array, gives an empty object here, so the loop
  // does not run and the result is empty.
  const QJsonObject root = QJsonDocument::fromJson(json).object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    const QJsonObject o = it.value().toObject();
    int x = 0, y = 0, w = 0, h = 0;
    if (!whole(o.value(QLatin1String("x")), -kMaxExtent, kMaxExtent, x) ||
        !whole(o.value(QLatin1String("y")), -kMaxExtent, kMaxExtent, y) ||
        !whole(o.value(QLatin1String("width")), 1, kMaxExtent, w) ||
        !whole(o.value(QLatin1String("height")), 1, kMaxExtent, h)) {
      continue;
    }
    WindowState s;
    s.geometry = QRect(x, y, w, h);
    s.maximized = o.value(QLatin1String("maximized")).toBool(false);
    s.fullscreen = o.value(QLatin1String("fullscreen")).toBool(false);
    // A missing flag does not cost the entry. It takes the state of an ordinary window: framed,
    // neither maximised nor full screen.
    s.decorated = o.value(QLatin1String("decorated")).toBool(true);
    out.emplace(it.key(), s);
  }
  return out;
}

QByteArray serialize_window_states(const WindowStates& states) {
  QJsonObject root;
  for (const auto& [label, s] : states) {
    root.insert(label, QJsonObject{
                           {QStringLiteral("x"), s.geometry.x()},
                           {QStringLiteral("y"), s.geometry.y()},
                           {QStringLiteral("width"), s.geometry.width()},
                           {QStringLiteral("height"), s.geometry.height()},
                           {QStringLiteral("maximized"), s.maximized},
                           {QStringLiteral("fullscreen"), s.fullscreen},
                           {QStringLiteral("decorated"), s.decorated},
                       });
  }
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool window_state_kept(const QString& label) {
  // Built once and reused. The anchors and the digits matter: "pdf-17" is a one-off,
  // "print-settings" is not.
  static const QRegularExpression one_off(QStringLiteral("^(print|pdf)-[0-9]+$"));
  return label != QLatin1String("splashscreen") && !one_off.match(label).hasMatch();
}

}  // namespace zuv::framework::plugins
