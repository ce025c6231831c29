#include "platform/linux/pidfd_terminator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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

TEST(PidfdTerminatorTest, KillsARunningChildThroughItsHandle) {
  const pid_t child = StartSleepingChild();
  ASSERT_GT(child, 0);
  PidfdTerminator terminator;
  auto handle = terminator.OpenProcessForTermination(static_cast<uint32_t>(child));
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->Terminate());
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
  EXPECT_FALSE(handle->Terminate());
}

}  // namespace
}  // namespace kalvoran
