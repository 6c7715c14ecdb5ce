/*
 * Prints phases to stderr with their time since the process began. The switch and the start time
 * are read once, at first use, into a static State that all calls share. mark stamps the present
 * moment and mark_at a time the caller worked out. mark_page_timings prints only when the page's
 * script has answered, so its lines can appear after those of later phases.
 */
#include "framework/startup_trace.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#ifdef __linux__
#include <ctime>
#include <unistd.h>
#endif

namespace zuv::framework::startup_trace {

namespace {

#ifdef __linux__
// CLOCK_BOOTTIME is the clock of the start time in /proc/self/stat.
double boot_ms() {
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double process_start_ms() {
  std::ifstream in("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields are counted from its closing parenthesis.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return boot_ms();
  // Skips the parenthesis and a space to reach field 3; the loop then passes 19 spaces to stand at
  // field 22, the start time in clock ticks.
  std::size_t at = close + 2;
  for (int field = 3; field < 22; ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return boot_ms();
    ++at;
  }
  // stoull stops at the space after the number. At 100 ticks a second, 12345 ticks become 123450
  // ms.
  return double(std::stoull(stat.substr(at))) * 1e3 / double(sysconf(_SC_CLK_TCK));
}
#else
// Elsewhere the trace counts from its first use.
double boot_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double process_start_ms() { return boot_ms(); }
#endif

struct State {
  bool on = qEnvironmentVariable("ZUV_TRACE_STARTUP") == QLatin1String("1");
  double start = on ? process_start_ms() : 0;
};

const State& state() {
  static const State s;
  return s;
}

// The result is a JSON string; entries the page lacks are undefined, and JSON.stringify drops
// them.
const char* const kTimingScript = R"JS(
(function () {
  var n = performance.getEntriesByType('navigation')[0] || {};
  var out = { origin: performance.timeOrigin, responseEnd: n.responseEnd,
    domContentLoaded: n.domContentLoadedEventStart, load: n.loadEventStart };
  performance.getEntriesByType('mark').forEach(function (m) { out[m.name] = m.startTime; });
  return JSON.stringify(out);
})()
)JS";

}  // namespace

bool enabled() { return state().on; }

double since_start_ms() { return boot_ms() - state().start; }

void mark_at(double ms, const QString& phase) {
  if (!enabled()) return;
  std::fprintf(stderr, "zuv-trace %8.1f %s\n", ms, phase.toUtf8().constData());
  std::fflush(stderr);
}

void mark(const QString& phase) {
  if (enabled()) mark_at(since_start_ms(), phase);
}

void mark_page_timings(QWebEnginePage* page, const QString& prefix) {
  if (!enabled() || !page) return;
  // The answer comes after this function has returned, so the prefix is captured by value.
  page->runJavaScript(QString::fromLatin1(kTimingScript), [prefix](const QVariant& answer) {
    const QJsonObject t = QJsonDocument::fromJson(answer.toString().toUtf8()).object();
    // The page counts from timeOrigin, a wall-clock time.
    const double wall_at_start = double(QDateTime::currentMSecsSinceEpoch()) - since_start_ms();
    // If the process began at wall time 1000000 and the page's origin is 1000400, the offset is
    // 400, and a responseEnd of 50 prints as 450.
    const double offset = t.value(QStringLiteral("origin")).toDouble() - wall_at_start;
    for (auto it = t.begin(); it != t.end(); ++it) {
      // Zero stands for an event that has not happened yet.
      if (it.key() == QLatin1String("origin") || !it.value().isDouble() || it.value().toDouble() <= 0) continue;
      mark_at(offset + it.value().toDouble(), prefix + QLatin1Char(' ') + it.key());
    }
  });
}

}  // namespace zuv::framework::startup_trace
