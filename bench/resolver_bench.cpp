// How long the newest fill of the connections list waits for its one host name while an
// earlier fill's lookups are slow: sixteen under way and 300 queued, each taking 200 ms as a
// name server that answers late does. Dropping the earlier fill's queue, as the window does at
// every new fill, is measured against keeping it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hostnames/resolver_pool.h"

namespace kalvoran {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookupTime = 200ms;
constexpr int kQueued = 300;

struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool newestDelivered = false;
};

void BM_NewestFillName(benchmark::State& state) {
  const bool dropQueued = state.range(0) != 0;
  for (auto _ : state) {
    const auto progress = std::make_shared<Progress>();
    ResolverPool pool([progress](const std::string& address) {
      {
        const std::lock_guard lock(progress->mutex);
        ++progress->started;
        progress->changed.notify_all();
      }
      std::this_thread::sleep_for(kLookupTime);
      return "name-of-" + address;
    });
    const int earlier = static_cast<int>(ResolverPool::kDefaultConcurrency) + kQueued;
    for (int i = 0; i < earlier; ++i) {
      pool.Request("198.51.100." + std::to_string(i),
                   [](const std::string&, const std::string&) {});
    }
    {
      std::unique_lock lock(progress->mutex);
      progress->changed.wait(lock, [&] {
        return progress->started == static_cast<int>(ResolverPool::kDefaultConcurrency);
      });
    }
    const auto start = std::chrono::steady_clock::now();
    if (dropQueued) {
      pool.DropQueued();
    }
    pool.Request("192.0.2.7", [progress](const std::string&, const std::string&) {
      const std::lock_guard lock(progress->mutex);
      progress->newestDelivered = true;
      progress->changed.notify_all();
    });
    std::unique_lock lock(progress->mutex);
    progress->changed.wait(lock, [&] { return progress->newestDelivered; });
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_NewestFillName)
    ->ArgName("drop_queued")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kalvoran

BENCHMARK_MAIN();
