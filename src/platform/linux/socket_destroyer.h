#pragma once

#include <utility>

#include "platform/linux/net_namespace_entry.h"
#include "seams/connection_closer.h"

namespace kalvoran {

// Closes TCP connections through netlink socket diagnostics (SOCK_DESTROY): the kernel aborts
// the socket as if it had been reset, and its process sees ECONNABORTED. Only the socket the row
// was listed from is closed: the request names its cookie and goes to its network namespace, so
// a socket that took the same ends since, or the listener the kernel would fall back to once the
// connection is gone, is never touched.
class SocketDestroyer final : public ConnectionCloser {
 public:
  SocketDestroyer() = default;
  explicit SocketDestroyer(NetNamespaceEntryOptions namespaces)
      : namespaces_(std::move(namespaces)) {}
  CloseAbility Probe() override;
  std::optional<CloseFailure> Close(const TcpRow& row) override;

 private:
  NetNamespaceEntryOptions namespaces_;
};

}  // namespace kalvoran
