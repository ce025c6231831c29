/*
 * Runs the resolver pool against lookups the tests control, to check how many run at once, what
 * destroying the pool does to pending work, and whether a new request gets through after the queue
 * is dropped. Lookup and delivery callbacks hold a shared_ptr to one state struct, so a thread
 * that finishes after its test still writes to live memory. The test bodies wait on that struct's
 * condition variable for the counts they need, and the struct's mutex guards those counts. The
 * last test asks the system's real resolver instead.
 */
#include "hostnames/resolver_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "hostnames/remote_host_name.h"

namespace kalvoran {
namespace {

using namespace std::chrono_literals;

// Shared with the pool's threads, which may outlive a test's stack frame.
struct Probe {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  // High-water mark of `running`, kept because a test that samples `running` from outside could
  // miss a short peak.
  int mostRunning = 0;
  bool released = false;
  int lookupsDone = 0;
  std::set<std::string> delivered;

  std::string Lookup(const std::string& address, bool waitForRelease) {
    std::unique_lock lock(mutex);
    mostRunning = std::max(mostRunning, ++running);
    changed.notify_all();
    // Both branches give up the mutex while the lookup is pending. If the sleep held it, no second
    // lookup could enter, `running` would never pass 1 and the test for parallel work would fail.
    if (waitForRelease) {
      changed.wait(lock, [&] { return released; });
    } else {
      lock.unlock();
      std::this_thread::sleep_for(1ms);
      lock.lock();
    }
    --running;
    ++lookupsDone;
    changed.notify_all();
    return "name-of-" + address;
  }

  void Deliver(const std::string& address, const std::string& name) {
    std::lock_guard lock(mutex);
    EXPECT_EQ(name, "name-of-" + address);
    delivered.insert(address);
    changed.notify_all();
  }
};

TEST(ResolverPool, NeverRunsMoreThanSixteenLookupsAtOnce) {
  const auto probe = std::make_shared<Probe>();
  ResolverPool pool([probe](const std::string& a) { return probe->Lookup(a, false); });
  for (int i = 0; i < 1000; ++i) {
    pool.Request("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                 [probe](const std::string& a, const std::string& n) { probe->Deliver(a, n); });
  }
  std::unique_lock lock(probe->mutex);
  ASSERT_TRUE(probe->changed.wait_for(lock, 60s, [&] { return probe->delivered.size() == 1000; }));
  EXPECT_LE(probe->mostRunning, 16);
  EXPECT_GT(probe->mostRunning, 1);
}

TEST(ResolverPool, ShutdownDoesNotWaitAndLateResultsGoNowhere) {
  const auto probe = std::make_shared<Probe>();
  auto pool = std::make_unique<ResolverPool>(
      [probe](const std::string& a) { return probe->Lookup(a, true); }, 2);
  const auto deliver = [probe](const std::string& a, const std::string& n) {
    probe->Deliver(a, n);
  };
  pool->Request("192.0.2.1", deliver);
  pool->Request("192.0.2.2", deliver);
  pool->Request("192.0.2.3", deliver);  // queued behind the two running ones
  {
    // Both threads must be inside a lookup before the pool goes away, or `lookupsDone` might never
    // reach 2 below.
    std::unique_lock lock(probe->mutex);
    ASSERT_TRUE(probe->changed.wait_for(lock, 10s, [&] { return probe->running == 2; }));
  }
  pool.reset();  // returns although both lookups are still hanging

  std::unique_lock lock(probe->mutex);
  probe->released = true;
  probe->changed.notify_all();
  ASSERT_TRUE(probe->changed.wait_for(lock, 10s, [&] { return probe->lookupsDone == 2; }));
  // A lookup is counted before it returns its name, so a wrong delivery could still be on its way.
  // Releasing the mutex during the sleep lets such a delivery record itself.
  lock.unlock();
  std::this_thread::sleep_for(50ms);
  lock.lock();
  EXPECT_TRUE(probe->delivered.empty());
  EXPECT_EQ(probe->lookupsDone, 2);  // the queued third one never started
}

// Lookups that each wait for a permit the test hands out, and record the order they started in.
struct PermitGate {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> started;
  long permits = 0;
  std::set<std::string> delivered;

  std::string Lookup(const std::string& address) {
    std::unique_lock lock(mutex);
    started.push_back(address);
    changed.notify_all();
    // Testing and taking the permit under one lock lets exactly one lookup out per permit.
    changed.wait(lock, [&] { return permits > 0; });
    --permits;
    return "name-of-" + address;
  }
  void Grant(long count) {
    std::lock_guard lock(mutex);
    permits += count;
    changed.notify_all();
  }
};

TEST(ResolverPool, AfterDroppingTheQueueANewRequestRunsAsSoonAsALookupEnds) {
  const auto gate = std::make_shared<PermitGate>();
  ResolverPool pool([gate](const std::string& a) { return gate->Lookup(a); });
  const auto deliver = [gate](const std::string& a, const std::string&) {
    std::lock_guard lock(gate->mutex);
    gate->delivered.insert(a);
    gate->changed.notify_all();
  };
  for (int i = 0; i < 320; ++i) {
    pool.Request("198.51.100." + std::to_string(i % 256) + "/" + std::to_string(i), deliver);
  }
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(gate->changed.wait_for(lock, 10s, [&] { return gate->started.size() == 16; }));
  }
  pool.DropQueued();
  pool.Request("192.0.2.7", deliver);
  // One round: the sixteen lookups under way, then the next one to start.
  gate->Grant(17);
  std::unique_lock lock(gate->mutex);
  ASSERT_TRUE(
      gate->changed.wait_for(lock, 10s, [&] { return gate->delivered.count("192.0.2.7") == 1; }));
  // Sixteen permits end the running lookups and the seventeenth serves the new request. A dropped
  // entry that still ran would appear in `started` too.
  EXPECT_EQ(gate->started.size(), 17u);
  EXPECT_EQ(gate->started.back(), "192.0.2.7");
  // Grant takes the same non-recursive mutex, so it has to be free first.
  lock.unlock();
  gate->Grant(1000);
}

TEST(RemoteHostName, RealResolver) {
  const std::string loopback = GetRemoteHostName("127.0.0.1");
  EXPECT_FALSE(loopback.empty());
  EXPECT_NE(loopback, kUnknownHostName);
  EXPECT_NE(loopback, "127.0.0.1");
  // Documentation addresses have no reverse name; the numeric text must never stand in.
  EXPECT_EQ(GetRemoteHostName("192.0.2.1"), kUnknownHostName);
  EXPECT_EQ(GetRemoteHostName("not an address"), kUnknownHostName);
  EXPECT_EQ(GetRemoteHostName("fe80::1%no-such-interface"), kUnknownHostName);
}

}  // namespace
}  // namespace kalvoran
