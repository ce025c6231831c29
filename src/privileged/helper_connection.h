#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "privileged/helper_messages.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {

// How long the helper may take over each kind of request, from the moment it is asked (waiting
// for an earlier request to finish counts): a helper that takes longer counts as hung.
struct HelperDeadlines {
  // The first answer waits for the administrator's password as well.
  std::chrono::milliseconds firstAnswer{std::chrono::minutes{5}};
  // Reading every process and socket of a busy machine can take a few seconds.
  std::chrono::milliseconds snapshot{std::chrono::seconds{20}};
  std::chrono::milliseconds owners{std::chrono::seconds{10}};
  // The helper waits up to a second for a killed process to end.
  std::chrono::milliseconds kill{std::chrono::seconds{3}};
  std::chrono::milliseconds close{std::chrono::seconds{2}};
  std::chrono::milliseconds probe{std::chrono::seconds{2}};
};

// The window's end of a running privileged helper: one request at a time, from any thread, and
// none waits past its deadline. Once the helper has ended, sent something that is not an
// answer or missed a deadline, every later request fails at once and Ended() says so.
class HelperConnection {
 public:
  // `channel` reads the helper's answers and writes its requests. `afterClose` runs once the
  // channel is closed: with true when the helper still answered and ends on seeing its input
  // close, with false when it failed us and must be ended without anyone waiting for it.
  explicit HelperConnection(UniqueFd channel, std::function<void(bool answering)> afterClose = {},
                            HelperDeadlines deadlines = {});
  ~HelperConnection();
  HelperConnection(const HelperConnection&) = delete;
  HelperConnection& operator=(const HelperConnection&) = delete;

  // The tables of the host's namespace and those `namespaces` chooses.
  std::optional<HelperSnapshot> Snapshot(const NamespaceChoice& namespaces);
  std::optional<HelperOwners> Owners(uint32_t pid, const NamespaceChoice& namespaces);
  // What became of the process; nothing when the helper could not be asked.
  std::optional<KillOutcome> Kill(uint32_t pid, uint64_t startTime);
  // Whether the helper can close connections, and its answer to closing the one `row` names;
  // nothing when the helper could not be asked.
  std::optional<CloseAbility> ProbeClose();
  std::optional<HelperCloseResult> Close(const TcpRow& row);
  bool Ended();
  // Whether it ended by missing a deadline; it has been let go already.
  bool StoppedAnswering();

 private:
  // The answer's bytes; nothing when the helper failed (it is then ended) or, without ending
  // it, when an earlier request still held the line at the deadline.
  std::optional<std::string> Exchange(const HelperRequest& request,
                                      std::chrono::milliseconds allowed);
  // The decoded answer to `request`; an answer that does not decode ends the helper for us.
  template <typename Answer>
  std::optional<Answer> Ask(const HelperRequest& request, std::chrono::milliseconds allowed,
                            std::optional<Answer> (*decode)(std::string_view, std::string&));
  // Closes the channel and lets the helper go; `answering` as for afterClose.
  void Release(bool answering);

  std::timed_mutex mutex_;
  UniqueFd channel_;
  std::function<void(bool)> afterClose_;
  const HelperDeadlines deadlines_;
  bool answered_ = false;
  // Read without the lock, which a request may hold until its deadline.
  std::atomic<bool> ended_ = false;
  std::atomic<bool> stoppedAnswering_ = false;
};

}  // namespace kalvoran
