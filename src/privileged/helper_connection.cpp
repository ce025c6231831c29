#include "privileged/helper_connection.h"

#include <fcntl.h>

#include <algorithm>
#include <utility>

#include "privileged/message_frames.h"

namespace kalvoran {

HelperConnection::HelperConnection(UniqueFd channel, std::function<void(bool)> afterClose,
                                   HelperDeadlines deadlines)
    : channel_(std::move(channel)), afterClose_(std::move(afterClose)), deadlines_(deadlines) {
  // Nothing on our side ever blocks on the helper: every wait is a poll() with a deadline.
  const int flags = ::fcntl(channel_.Get(), F_GETFL);
  if (flags >= 0) {
    ::fcntl(channel_.Get(), F_SETFL, flags | O_NONBLOCK);
  }
}

HelperConnection::~HelperConnection() {
  // Closing its input is what tells the helper to end.
  Release(!ended_);
}

void HelperConnection::Release(bool answering) {
  channel_.Reset();
  if (afterClose_) {
    std::exchange(afterClose_, nullptr)(answering);
  }
}

std::optional<std::string> HelperConnection::Exchange(const HelperRequest& request,
                                                      std::chrono::milliseconds allowed) {
  const auto asked = FrameClock::now();
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock_until(asked + allowed) || ended_) {
    return std::nullopt;
  }
  // Until the helper has answered once, the password may still be being typed.
  const FrameClock::time_point deadline =
      asked + (answered_ ? allowed : std::max(allowed, deadlines_.firstAnswer));
  std::string answer;
  FrameRead outcome = FrameRead::kFailed;
  if (WriteFrame(channel_.Get(), EncodeRequest(request), deadline)) {
    outcome = ReadFrame(channel_.Get(), kMaxAnswerBytes, answer, deadline);
    if (outcome == FrameRead::kMessage) {
      answered_ = true;
      return answer;
    }
  }
  // A helper that keeps a request past its deadline is let go at once: nobody waits on it,
  // whether it is hung or only slow, and no later request reads its late answer.
  const bool late = outcome == FrameRead::kTimedOut || FrameClock::now() >= deadline;
  stoppedAnswering_ = late;
  ended_ = true;
  if (late) {
    Release(false);
  }
  return std::nullopt;
}

template <typename Answer>
std::optional<Answer> HelperConnection::Ask(const HelperRequest& request,
                                            std::chrono::milliseconds allowed,
                                            std::optional<Answer> (*decode)(std::string_view,
                                                                            std::string&)) {
  const std::optional<std::string> answer = Exchange(request, allowed);
  if (!answer) {
    return std::nullopt;
  }
  std::string error;
  std::optional<Answer> decoded = decode(*answer, error);
  if (!decoded) {
    ended_ = true;
  }
  return decoded;
}

std::optional<HelperSnapshot> HelperConnection::Snapshot(const NamespaceChoice& namespaces) {
  HelperRequest request{HelperRequestKind::kSnapshot};
  request.namespaces = namespaces;
  return Ask(request, deadlines_.snapshot, DecodeSnapshot);
}

std::optional<HelperOwners> HelperConnection::Owners(uint32_t pid,
                                                     const NamespaceChoice& namespaces) {
  HelperRequest request{HelperRequestKind::kOwners, pid};
  request.namespaces = namespaces;
  return Ask(request, deadlines_.owners, DecodeOwners);
}

std::optional<KillOutcome> HelperConnection::Kill(uint32_t pid, uint64_t startTime) {
  return Ask({HelperRequestKind::kKill, pid, startTime}, deadlines_.kill, DecodeKillResult);
}

std::optional<CloseAbility> HelperConnection::ProbeClose() {
  return Ask({HelperRequestKind::kCloseAbility}, deadlines_.probe, DecodeCloseAbility);
}

std::optional<HelperCloseResult> HelperConnection::Close(const TcpRow& row) {
  HelperRequest request{HelperRequestKind::kClose};
  request.connection = row;
  return Ask(request, deadlines_.close, DecodeCloseResult);
}

bool HelperConnection::Ended() {
  return ended_;
}

bool HelperConnection::StoppedAnswering() {
  return stoppedAnswering_;
}

}  // namespace kalvoran
