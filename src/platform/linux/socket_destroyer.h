#pragma once

#include "seams/connection_closer.h"

namespace kalvoran {

// Closes TCP connections through netlink socket diagnostics (SOCK_DESTROY): the kernel aborts
// the socket as if it had been reset, and its process sees ECONNABORTED.
class SocketDestroyer final : public ConnectionCloser {
 public:
  CloseAbility Probe() override;
  std::optional<CloseFailure> Close(const TcpRow& row) override;
};

}  // namespace kalvoran
