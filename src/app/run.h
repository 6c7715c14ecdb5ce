// Start-up of the desktop host.
#pragma once

#include <QProcessEnvironment>

namespace zuv::app {

// Builds and runs the host; returns when the event loop has ended. Start-up failures end
// the process with exit status 101. `updater_overrides`: the updater's test settings (see
// build_app_config), given only by test builds of the host.
void run(const QProcessEnvironment& updater_overrides = {});

// The Portuguese description of one of Qt's own fatal start-up errors.
QString describe_qt_failure(const QString& message);

}  // namespace zuv::app
