#include "platform/linux/pidfd_terminator.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

pid_t StartSleepingChild() {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  return child;
}

// Runs `body` in a child process and gives its exit code; -1 when it did not exit by itself.
int ExitCodeInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST(PidfdTerminatorTest, KillsARunningChildThroughItsHandle) {
  const pid_t child = StartSleepingChild();
  ASSERT_GT(child, 0);
  PidfdTerminator terminator;
  auto handle = terminator.OpenProcessForTermination(static_cast<uint32_t>(child));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->Terminate(), KillOutcome::kEnded);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(PidfdTerminatorTest, RefusesTheKernelAndProcessesThatDoNotRun) {
  PidfdTerminator terminator;
  EXPECT_EQ(terminator.OpenProcessForTermination(0), nullptr);
  const pid_t child = StartSleepingChild();
  ASSERT_GT(child, 0);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // Reaped: the id names no process any more.
  EXPECT_EQ(terminator.OpenProcessForTermination(static_cast<uint32_t>(child)), nullptr);
}

TEST(PidfdTerminatorTest, AHandleNeverReachesALaterProcessWithTheSameId) {
  const pid_t child = StartSleepingChild();
  ASSERT_GT(child, 0);
  PidfdTerminator terminator;
  auto handle = terminator.OpenProcessForTermination(static_cast<uint32_t>(child));
  ASSERT_NE(handle, nullptr);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(handle->Terminate(), KillOutcome::kHadEnded);
}

// A zombie takes a signal without an error, but nothing of it was running to be killed.
TEST(PidfdTerminatorTest, AProcessThatHadEndedIsNotReportedKilled) {
  const pid_t child = fork();
  if (child == 0) {
    _exit(7);
  }
  ASSERT_GT(child, 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  PidfdTerminator terminator;
  auto handle = terminator.OpenProcessForTermination(static_cast<uint32_t>(child));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->Terminate(), KillOutcome::kHadEnded);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
}

TEST(PidfdTerminatorTest, ThisProgramIsNeverSignalled) {
  EXPECT_EQ(ExitCodeInChild([] {
              PidfdTerminator terminator;
              auto handle = terminator.OpenProcessForTermination(static_cast<uint32_t>(getpid()));
              return handle != nullptr && handle->Terminate() == KillOutcome::kProtected ? 0 : 1;
            }),
            0);
}

// Inside a private process namespace the kernel drops SIGKILL sent to the namespace's first
// process without an error. The kill is refused up front, and a kill through the descriptor
// says the process did not end rather than that it was killed.
TEST(PidfdTerminatorTest, TheFirstProcessOfANamespaceIsRefusedAndADroppedKillIsNotASuccess) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making a process namespace needs root";
  }
  enum : int { kRefused = 1 << 0, kNotEnded = 1 << 1, kSurvived = 1 << 2 };
  const int found = ExitCodeInChild([] {
    if (unshare(CLONE_NEWPID) != 0) {
      return 100;
    }
    const pid_t first = StartSleepingChild();
    if (first <= 0) {
      return 101;
    }
    int seen = ExitCodeInChild([] {
      int result = 0;
      PidfdTerminator terminator;
      auto handle = terminator.OpenProcessForTermination(1);
      if (handle != nullptr && handle->Terminate() == KillOutcome::kProtected) {
        result |= kRefused;
      }
      const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, 1, 0U)));
      if (pidfd.Valid() && KillThroughPidfd(pidfd.Get(), std::chrono::milliseconds{200}) ==
                               KillOutcome::kStillRunning) {
        result |= kNotEnded;
      }
      return result;
    });
    if (seen >= 0 && kill(first, 0) == 0 && waitpid(first, nullptr, WNOHANG) == 0) {
      seen |= kSurvived;
    }
    // From outside its namespace the kill does reach it.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    return seen;
  });
  EXPECT_EQ(found, kRefused | kNotEnded | kSurvived);
}

}  // namespace
}  // namespace kalvoran
