// Entry point of the desktop host. Test builds (ZUV_TEST_HOOKS) let the environment point the
// updater at the tests' own key, addresses and program file; the shipped program reads none
// of those variables.
#include "app/run.h"

int main() {
#ifdef ZUV_TEST_HOOKS
  QProcessEnvironment overrides;
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name :
       {"ZUV_UPDATER_PUBKEY", "ZUV_UPDATER_ENDPOINTS", "ZUV_UPDATER_ALLOW_HTTP_LOOPBACK", "ZUV_UPDATER_TARGET"}) {
    const QString key = QString::fromLatin1(name);
    if (env.contains(key)) overrides.insert(key, env.value(key));
  }
  zuv::app::run(overrides);
#else
  zuv::app::run();
#endif
  return 0;
}
