#pragma once

#include <optional>
#include <vector>

#include "seams/connection_closer.h"

namespace kalvoran::testing {

// Closes nothing: records the connections it was asked to close and answers as the test says.
class RecordingCloser final : public ConnectionCloser {
 public:
  CloseAbility ability{true, true};
  std::optional<CloseFailure> failure;
  std::vector<TcpRow> closed;

  CloseAbility Probe() override { return ability; }
  std::optional<CloseFailure> Close(const TcpRow& row) override {
    closed.push_back(row);
    return failure;
  }
};

}  // namespace kalvoran::testing
