/*
 * Turns clock readings into strictly increasing 128-bit numbers and spells them out digit by
 * digit, since QString::number takes no integer that wide.
 */
#include "print/job_stamp.h"

#include <chrono>

namespace zuv::print {

QString stamp_text(Stamp stamp) {
  if (stamp == 0) return QStringLiteral("0");
  QString digits;
  while (stamp > 0) {
    digits.prepend(QChar(u'0' + int(stamp % 10)));
    stamp /= 10;
  }
  return digits;
}

StampSource::StampSource(Clock clock) : clock_(std::move(clock)) {}

__int128 StampSource::system_clock_ns() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

Stamp StampSource::next() {
  __int128 now = clock_();
  Stamp stamp = now < 0 ? 0 : Stamp(now);
  std::lock_guard lock(mutex_);
  // After 500 has been given, a reading of 500 or 480 yields 501.
  if (last_ && stamp <= *last_) stamp = *last_ + 1;
  last_ = stamp;
  return stamp;
}

}  // namespace zuv::print
