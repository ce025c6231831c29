#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace kalvoran {

// Reverse lookups on a bounded set of threads: at most `maxConcurrent` lookups run at once and
// further requests wait in a queue. Each result goes to the delivery given with its request.
// A caller whose earlier requests no longer matter drops them from the queue, so its new ones
// run as soon as a lookup under way ends instead of after every earlier one.
//
// The pool never waits for a lookup: Shutdown (and the destructor) drop the queue and cut
// running lookups off from their deliveries, so a name that arrives later goes nowhere. After
// Shutdown returns no delivery runs and none is running.
class ResolverPool {
 public:
  using Lookup = std::function<std::string(const std::string& address)>;
  using Delivery = std::function<void(const std::string& address, const std::string& name)>;

  static constexpr std::size_t kDefaultConcurrency = 16;

  explicit ResolverPool(Lookup lookup, std::size_t maxConcurrent = kDefaultConcurrency);
  ResolverPool(const ResolverPool&) = delete;
  ResolverPool& operator=(const ResolverPool&) = delete;
  ~ResolverPool();

  void Request(std::string address, Delivery delivery);
  // Forgets every request still waiting for a thread; lookups under way finish and deliver.
  void DropQueued();
  void Shutdown();

 private:
  struct State;
  static void Work(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace kalvoran
