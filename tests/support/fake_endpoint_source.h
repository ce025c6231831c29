#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "seams/endpoint_source.h"

namespace kalvoran::testing {

// Endpoint tables fixed by the test, with failures on demand. Counts how often each table was
// fetched so tests can tell a table that was never asked for.
class FakeEndpointSource final : public EndpointSource {
 public:
  std::vector<TcpRow> tcpRows;
  std::vector<UdpRow> udpRows;
  std::optional<FetchFailure> tcpFailure;
  std::optional<FetchFailure> udpFailure;
  int tcpFetches = 0;
  int udpFetches = 0;
  std::vector<OwnerScope> scopes;
  std::vector<ProcessNamespace> namespaces;

  std::unique_ptr<EndpointFetch> Begin(OwnerScope scope) override;
};

// Port fields and addresses as the kernel gives them, from host-order numbers.
uint32_t PortField(uint16_t port);
uint32_t Address(const char* dottedQuad);
// "fe80::1%lo": the address, with the index of the named interface (or the number) as scope.
Ipv6Address Address6(const char* text);

// Addresses are dotted quads, or IPv6 texts (with a colon) for an IPv6 row; both ends of a
// TCP row are of one family.
TcpRow Tcp(uint32_t state, const char* local, uint16_t localPort, const char* remote,
           uint16_t remotePort, uint32_t pid);
UdpRow Udp(const char* local, uint16_t localPort, uint32_t pid);

}  // namespace kalvoran::testing
