// Job stamps: nanoseconds since 1970 from the wall clock, unique within the process even when
// two jobs read the same nanosecond (the later one takes the next number).
#pragma once

#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace zuv::print {

using Stamp = unsigned __int128;

QString stamp_text(Stamp stamp);

class StampSource {
 public:
  // Signed nanoseconds since 1970; a reading before 1970 gives the stamp 0.
  using Clock = std::function<__int128()>;
  explicit StampSource(Clock clock = system_clock_ns);
  Stamp next();

  static __int128 system_clock_ns();

 private:
  Clock clock_;
  std::mutex mutex_;
  std::optional<Stamp> last_;
};

}  // namespace zuv::print
