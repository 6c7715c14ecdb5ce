#include "framework/engine_flags.h"

#include <QList>

namespace zuv::framework {

namespace {

constexpr const char* kVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

// `main` loads hidden until the page says it is ready; Chromium would hold a hidden page's timers
// to one wake-up a second, and the page's boot waits on timers (its own and React's).
const QList<QByteArray> kSwitches = {QByteArrayLiteral("--disable-background-timer-throttling")};

}  // namespace

QByteArray EngineFlags::combined(const QByteArray& user_flags) {
  QByteArray out = user_flags.trimmed();
  const QList<QByteArray> given = out.simplified().split(' ');
  for (const QByteArray& s : kSwitches) {
    if (given.contains(s)) continue;
    if (!out.isEmpty()) out += ' ';
    out += s;
  }
  return out;
}

EngineFlags::EngineFlags() : had_(qEnvironmentVariableIsSet(kVariable)), before_(qgetenv(kVariable)) {
  qputenv(kVariable, combined(before_));
}

EngineFlags::~EngineFlags() {
  if (had_) {
    qputenv(kVariable, before_);
  } else {
    qunsetenv(kVariable);
  }
}

}  // namespace zuv::framework
