// Chromium switches of the host's web engine, handed over through QTWEBENGINE_CHROMIUM_FLAGS while
// the engine starts (it reads them once, with the first profile) and taken back afterwards, so that
// programs the host starts inherit the environment as the host found it.
#pragma once

#include <QByteArray>

namespace zuv::framework {

class EngineFlags {
 public:
  EngineFlags();
  ~EngineFlags();
  EngineFlags(const EngineFlags&) = delete;
  EngineFlags& operator=(const EngineFlags&) = delete;

  // The user's own flags followed by ours, each of ours once.
  static QByteArray combined(const QByteArray& user_flags);

 private:
  bool had_ = false;
  QByteArray before_;
};

}  // namespace zuv::framework
