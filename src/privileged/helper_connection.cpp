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

std::optional<HelperSnapshot> HelperConnection::Snapshot() {
  const std::optional<std::string> answer = Exchange({HelperRequestKind::kSnapshot});
  std::string error;
  std::optional<HelperSnapshot> snapshot = answer ? DecodeSnapshot(*answer, error) : std::nullopt;
  if (!snapshot) {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  return snapshot;
}

std::optional<HelperOwners> HelperConnection::Owners(uint32_t pid) {
  const std::optional<std::string> answer = Exchange({HelperRequestKind::kOwners, pid});
  std::string error;
  std::optional<HelperOwners> owners = answer ? DecodeOwners(*answer, error) : std::nullopt;
  if (!owners) {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  return owners;
}

std::optional<bool> HelperConnection::Kill(uint32_t pid, uint64_t startTime) {
  const std::optional<std::string> answer = Exchange({HelperRequestKind::kKill, pid, startTime});
  std::string error;
  std::optional<bool> killed = answer ? DecodeKillResult(*answer, error) : std::nullopt;
  if (!killed) {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  return killed;
}

bool HelperConnection::Ended() {
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace kalvoran
