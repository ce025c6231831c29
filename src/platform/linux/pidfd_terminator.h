#pragma once

#include <chrono>

#include "seams/process_terminator.h"

namespace kalvoran {

// SIGKILL takes effect in a moment unless the process waits on a device in the kernel; a kill
// still pending after this is reported as such rather than as done.
inline constexpr std::chrono::milliseconds kKillEndWait{1000};

// Ends processes through process file descriptors: the descriptor is taken when the process is
// opened and the kill goes through it. The system's first process and this program itself are
// opened but never signalled: the kernel drops a kill of a namespace's first process sent from
// inside it, and ending ourselves is not what the user asked.
class PidfdTerminator final : public ProcessTerminator {
 public:
  std::unique_ptr<TerminationHandle> OpenProcessForTermination(uint32_t pid) override;
};

// Sends SIGKILL through `pidfd` and waits up to `wait` for the process to end. A process that
// had already ended before is not signalled.
KillOutcome KillThroughPidfd(int pidfd, std::chrono::milliseconds wait);

}  // namespace kalvoran
