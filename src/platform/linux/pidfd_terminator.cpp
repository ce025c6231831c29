#include "platform/linux/pidfd_terminator.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// Called through syscall(): the C library's wrappers lack C++ linkage declarations here.
int PidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

bool PidfdSendSignal(int pidfd, int signal) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U) == 0;
}

// A process descriptor turns readable once the whole process has ended, whether or not its
// parent has collected it yet.
bool EndsWithin(int pidfd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{pidfd, POLLIN, 0};
    const int ready = ::poll(
        &entry, 1, static_cast<int>(std::max(left.count(), std::chrono::milliseconds::rep{0})));
    if (ready > 0) {
      return true;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

class PidfdHandle final : public TerminationHandle {
 public:
  PidfdHandle(UniqueFd pidfd, bool protectedProcess)
      : pidfd_(std::move(pidfd)), protected_(protectedProcess) {}
  KillOutcome Terminate() override {
    return protected_ ? KillOutcome::kProtected : KillThroughPidfd(pidfd_.Get(), kKillEndWait);
  }

 private:
  UniqueFd pidfd_;
  bool protected_;
};

}  // namespace

KillOutcome KillThroughPidfd(int pidfd, std::chrono::milliseconds wait) {
  // A zombie takes the signal without complaint, yet nothing of it runs to be ended.
  if (EndsWithin(pidfd, std::chrono::milliseconds{0})) {
    return KillOutcome::kHadEnded;
  }
  if (!PidfdSendSignal(pidfd, SIGKILL)) {
    // Collected by its parent since we looked.
    return errno == ESRCH ? KillOutcome::kHadEnded : KillOutcome::kFailed;
  }
  // The kernel may also drop the signal without an error, as for a namespace's first process
  // signalled from inside: only the process's end says it was killed.
  return EndsWithin(pidfd, wait) ? KillOutcome::kEnded : KillOutcome::kStillRunning;
}

std::unique_ptr<TerminationHandle> PidfdTerminator::OpenProcessForTermination(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) {
    return nullptr;
  }
  UniqueFd pidfd(PidfdOpen(static_cast<pid_t>(pid)));
  if (!pidfd.Valid()) {
    return nullptr;
  }
  // Signal 0 only asks whether we may signal the process at all, as opening a process for
  // termination is refused up front for one we may not end.
  if (!PidfdSendSignal(pidfd.Get(), 0)) {
    return nullptr;
  }
  const bool protectedProcess = pid == 1 || static_cast<pid_t>(pid) == ::getpid();
  return std::make_unique<PidfdHandle>(std::move(pidfd), protectedProcess);
}

}  // namespace kalvoran
