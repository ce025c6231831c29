#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "privileged/helper_messages.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {

// The window's end of a running privileged helper: one request at a time, from any thread.
// Once the helper has ended or sent something that is not an answer, every later request
// fails at once and Ended() says so.
class HelperConnection {
 public:
  // `channel` reads the helper's answers and writes its requests; `afterClose` runs once the
  // channel is closed (it waits for the helper process to end).
  explicit HelperConnection(UniqueFd channel, std::function<void()> afterClose = nullptr);
  ~HelperConnection();
  HelperConnection(const HelperConnection&) = delete;
  HelperConnection& operator=(const HelperConnection&) = delete;

  std::optional<HelperSnapshot> Snapshot();
  std::optional<HelperOwners> Owners(uint32_t pid);
  // Whether the helper ended the process; nothing when the helper could not be asked.
  std::optional<bool> Kill(uint32_t pid, uint64_t startTime);
  bool Ended();

 private:
  std::optional<std::string> Exchange(const HelperRequest& request);

  std::mutex mutex_;
  UniqueFd channel_;
  std::function<void()> afterClose_;
  bool ended_ = false;
};

}  // namespace kalvoran
