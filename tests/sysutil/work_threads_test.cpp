#include "sysutil/work_threads.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

namespace kalvoran {
namespace {

TEST(WorkThreads, KeptWorkStaysOnItsThreadUntilTheLastKeeperEnds) {
  // As many as wanted, up to the processors there are.
  const std::size_t spread = WorkThreads(4);
  EXPECT_GE(spread, 1u);
  EXPECT_LE(spread, 4u);
  EXPECT_EQ(WorkThreads(1), 1u);
  {
    const KeepWorkOnThisThread outer;
    EXPECT_EQ(WorkThreads(4), 1u);
    EXPECT_EQ(WorkThreads(0), 0u);
    {
      const KeepWorkOnThisThread inner;
      EXPECT_EQ(WorkThreads(4), 1u);
    }
    // The inner keeper's end leaves the outer one's choice standing.
    EXPECT_EQ(WorkThreads(4), 1u);
    // Another thread's work is its own to split.
    std::size_t elsewhere = 0;
    std::thread([&elsewhere] { elsewhere = WorkThreads(4); }).join();
    EXPECT_EQ(elsewhere, spread);
  }
  EXPECT_EQ(WorkThreads(4), spread);
}

}  // namespace
}  // namespace kalvoran
