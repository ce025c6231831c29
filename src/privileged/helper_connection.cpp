#include "privileged/helper_connection.h"

#include <utility>

#include "privileged/message_frames.h"

namespace kalvoran {

HelperConnection::HelperConnection(UniqueFd channel, std::function<void()> afterClose)
    : channel_(std::move(channel)), afterClose_(std::move(afterClose)) {}

HelperConnection::~HelperConnection() {
  // Closing its input is what tells the helper to end.
  channel_.Reset();
  if (afterClose_) {
    afterClose_();
  }
}

std::optional<std::string> HelperConnection::Exchange(const HelperRequest& request) {
  std::lock_guard lock(mutex_);
  std::string answer;
  if (ended_ || !WriteFrame(channel_.Get(), EncodeRequest(request)) ||
      ReadFrame(channel_.Get(), kMaxAnswerBytes, answer) != FrameRead::kMessage) {
    ended_ = true;
    return std::nullopt;
  }
  return answer;
}

template <typename Answer>
std::optional<Answer> HelperConnection::Ask(const HelperRequest& request,
                                            std::optional<Answer> (*decode)(std::string_view,
                                                                            std::string&)) {
  const std::optional<std::string> answer = Exchange(request);
  std::string error;
  std::optional<Answer> decoded = answer ? decode(*answer, error) : std::nullopt;
  if (!decoded) {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  return decoded;
}

std::optional<HelperSnapshot> HelperConnection::Snapshot(const NamespaceChoice& namespaces) {
  HelperRequest request{HelperRequestKind::kSnapshot};
  request.namespaces = namespaces;
  return Ask(request, DecodeSnapshot);
}

std::optional<HelperOwners> HelperConnection::Owners(uint32_t pid,
                                                     const NamespaceChoice& namespaces) {
  HelperRequest request{HelperRequestKind::kOwners, pid};
  request.namespaces = namespaces;
  return Ask(request, DecodeOwners);
}

std::optional<bool> HelperConnection::Kill(uint32_t pid, uint64_t startTime) {
  return Ask({HelperRequestKind::kKill, pid, startTime}, DecodeKillResult);
}

std::optional<CloseAbility> HelperConnection::ProbeClose() {
  return Ask({HelperRequestKind::kCloseAbility}, DecodeCloseAbility);
}

std::optional<HelperCloseResult> HelperConnection::Close(const TcpRow& row) {
  HelperRequest request{HelperRequestKind::kClose};
  request.connection = row;
  return Ask(request, DecodeCloseResult);
}

bool HelperConnection::Ended() {
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace kalvoran
