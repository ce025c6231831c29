#pragma once

#include <cstdint>
#include <memory>

namespace kalvoran {

// What became of a process the user chose to kill.
enum class KillOutcome {
  kEnded,         // it was running and has ended
  kHadEnded,      // it had ended before the signal, though its parent may not have collected it
  kStillRunning,  // the signal went but the process had not ended by the time we stopped waiting
  kProtected,     // the system's first process or this very program: never signalled
  kFailed,        // the system refused the signal, or the process could not be asked about
};

// One process held for termination. The handle names that very process for as long as the
// handle lives, so the signal can never reach a later process that got the same id.
class TerminationHandle {
 public:
  virtual ~TerminationHandle() = default;
  // Ends the process at once and says whether it really ended.
  virtual KillOutcome Terminate() = 0;
};

class ProcessTerminator {
 public:
  virtual ~ProcessTerminator() = default;
  // Nothing when the process does not run (id 0 is the kernel and never does) or we may not end
  // it.
  virtual std::unique_ptr<TerminationHandle> OpenProcessForTermination(uint32_t pid) = 0;
};

}  // namespace kalvoran
