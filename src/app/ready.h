// The hand-over from the splash window to the main window, exactly once, whatever comes
// first: the page's app_ready, a second start of the program, or the fallback timer.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

namespace zuv::framework {
class Application;
}

namespace zuv::app {

// Set once by the ready routine that shows `main`; never reset.
extern std::atomic<bool> MAIN_SHOWN;
inline constexpr int SPLASH_FALLBACK_SECS = 8;
// From the main window shown to the print window built ahead of the first receipt.
inline constexpr int PRINT_WINDOW_DELAY_MS = 2000;

// The framework's setup step: sign-in pop-ups on `main`, then the fallback timer.
void setup(framework::Application& app);

void app_ready(framework::Application& app);

void on_second_instance(framework::Application& app, const QStringList& args, const QString& cwd);

}  // namespace zuv::app
