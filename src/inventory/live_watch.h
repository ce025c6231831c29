#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "seams/endpoint_source.h"
#include "seams/process_source.h"

namespace kalvoran {

struct WatchOptions {
  std::chrono::nanoseconds interval{std::chrono::seconds(1)};
  std::optional<uint64_t> ticks;  // none: until interrupted
};

// Time as a watch sees it: a steady clock for the ticks, so a change of the wall clock neither
// bunches nor stalls them, and the wall clock's time of day for the lines.
class WatchClock {
 public:
  virtual ~WatchClock() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  // False when the watch was interrupted instead.
  virtual bool SleepUntil(std::chrono::steady_clock::time_point when) = 0;
  virtual std::string TimeOfDay() = 0;
};

// Looks at the machine once, then at every tick prints one line per change since the look
// before, until the ticks are done or the clock reports an interruption. A tick that takes
// longer than the interval makes the ticks it overran be skipped, never run late in a burst.
// 0 when it ran to its end, 1 when the first look failed.
int RunWatch(const WatchOptions& options, EndpointSource& endpoints, ProcessSource& processes,
             WatchClock& clock, std::ostream& out, std::ostream& err);

}  // namespace kalvoran
