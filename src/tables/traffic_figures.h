#pragma once

#include <cstdint>
#include <optional>

namespace kalvoran {

// Bytes a TCP connection, or all of a process's, moved so far, and how fast since the last look.
// A rate is absent until two looks saw the same sockets.
struct TrafficFigures {
  uint64_t sent = 0;
  uint64_t received = 0;
  std::optional<double> sentPerSecond;
  std::optional<double> receivedPerSecond;
  friend bool operator==(const TrafficFigures&, const TrafficFigures&) = default;
};

}  // namespace kalvoran
