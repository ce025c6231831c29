/*
 * Prints what changed among the machine's sockets from one look to the next. RunWatch takes a
 * first look as its baseline, then sleeps until a tick, looks again, writes the differences and
 * makes the new look the baseline.
 */
#include "inventory/live_watch.h"

#include <utility>

#include "inventory/live_changes.h"
#include "sysutil/work_threads.h"

namespace kalvoran {
namespace {

std::optional<LiveSnapshot> Look(EndpointSource& endpoints, ProcessSource& processes,
                                 const LiveSnapshot* before) {
  std::optional<LiveSnapshot> snapshot = TakeLiveSnapshot(endpoints, processes, before);
  processes.EndOfPass();
  return snapshot;
}

}  // namespace

int RunWatch(const WatchOptions& options, EndpointSource& endpoints, ProcessSource& processes,
             WatchClock& clock, std::ostream& out, std::ostream& err) {
  // A look every interval until stopped: nobody waits for one, so each keeps to one thread.
  const KeepWorkOnThisThread resident;
  std::optional<LiveSnapshot> last = Look(endpoints, processes, nullptr);
  if (!last) {
    err << "kalvoran: Failed to read one or more of the kernel's socket tables.\n";
    return 1;
  }
  // At least 1 ns, so the division that skips overrun ticks never divides by zero.
  const auto interval = std::max(options.interval, std::chrono::nanoseconds(1));
  auto next = clock.Now() + interval;
  for (uint64_t tick = 0; !options.ticks || tick < *options.ticks; ++tick) {
    if (!clock.SleepUntil(next)) {
      break;
    }
    if (std::optional<LiveSnapshot> now = Look(endpoints, processes, &*last)) {
      const std::string time = clock.TimeOfDay();
      for (const LiveChange& change : DiffLiveSnapshots(*last, *now)) {
        out << LiveChangeLine(change, time) << '\n';
      }
      out.flush();
      last = std::move(now);
    } else {
      // The baseline stays, so the next successful look is compared with the last good one.
      err << "kalvoran: Failed to read one or more of the kernel's socket tables.\n";
    }
    next += interval;
    const auto finished = clock.Now();
    if (finished >= next) {
      // With a 1 s interval, a tick due at 10 s that ends at 12.5 s finds next at 11 s: 1.5 s / 1
      // s gives 1, plus 1 makes 2, so next becomes 13 s.
      next += ((finished - next) / interval + 1) * interval;
    }
  }
  return 0;
}

}  // namespace kalvoran
