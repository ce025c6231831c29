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

  // The tables of the host's namespace and those `namespaces` chooses.
  std::optional<HelperSnapshot> Snapshot(const NamespaceChoice& namespaces);
  std::optional<HelperOwners> Owners(uint32_t pid, const NamespaceChoice& namespaces);
  // Whether the helper ended the process; nothing when the helper could not be asked.
  std::optional<bool> Kill(uint32_t pid, uint64_t startTime);
  // Whether the helper can close connections, and its answer to closing the one `row` names;
  // nothing when the helper could not be asked.
  std::optional<CloseAbility> ProbeClose();
  std::optional<HelperCloseResult> Close(const TcpRow& row);
  bool Ended();

 private:
  std::optional<std::string> Exchange(const HelperRequest& request);
  // The decoded answer to `request`; an answer that does not decode ends the helper for us.
  template <typename Answer>
  std::optional<Answer> Ask(const HelperRequest& request,
                            std::optional<Answer> (*decode)(std::string_view, std::string&));

  std::mutex mutex_;
  UniqueFd channel_;
  std::function<void()> afterClose_;
  bool ended_ = false;
};

}  // namespace kalvoran
