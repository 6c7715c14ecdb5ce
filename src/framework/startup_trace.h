// An opt-in trace of the start-up phases: with ZUV_TRACE_STARTUP=1 each phase prints
// "zuv-trace <ms> <phase>" to stderr, the time counted from the process start on a monotonic
// clock. Without it every call returns at once.
#pragma once

#include <QString>

class QWebEnginePage;

namespace zuv::framework::startup_trace {

bool enabled();

// Milliseconds since the process started.
double since_start_ms();

void mark(const QString& phase);
void mark_at(double ms, const QString& phase);

// Reads the page's navigation timing and its performance marks and prints them as phases named
// "<prefix> <entry>", on the same clock.
void mark_page_timings(QWebEnginePage* page, const QString& prefix);

}  // namespace zuv::framework::startup_trace
