#include "platform/linux/pidfd_terminator.h"

#include <sys/syscall.h>
#include <unistd.h>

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

class PidfdHandle final : public TerminationHandle {
 public:
  explicit PidfdHandle(UniqueFd pidfd) : pidfd_(std::move(pidfd)) {}
  bool Terminate() override { return PidfdSendSignal(pidfd_.Get(), SIGKILL); }

 private:
  UniqueFd pidfd_;
};

}  // namespace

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
  return std::make_unique<PidfdHandle>(std::move(pidfd));
}

}  // namespace kalvoran
