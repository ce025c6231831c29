/*
 * Serves endpoint tables that a test has filled in, and builds the rows for them. Begin notes the
 * requested scope and hands out a fetch object that reads the source's public fields at each call,
 * so later changes by the test show up in later fetches. The fetch holds only a reference, so the
 * source must outlive it. The helpers below turn readable ports and addresses into the byte order
 * the rows carry.
 */
#include "support/fake_endpoint_source.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kalvoran::testing {
namespace {

class FakeFetch final : public EndpointFetch {
 public:
  explicit FakeFetch(FakeEndpointSource& source) : source_(source) {}

  TcpTable FetchTcpTable() override {
    ++source_.tcpFetches;
    TcpTable table;
    table.failure = source_.tcpFailure;
    // A set failure leaves the rows empty even if the test filled them, yet the fetch has already
    // been counted.
    if (!table.failure) {
      table.rows = source_.tcpRows;
    }
    return table;
  }

  UdpTable FetchUdpTable() override {
    ++source_.udpFetches;
    UdpTable table;
    table.failure = source_.udpFailure;
    if (!table.failure) {
      table.rows = source_.udpRows;
    }
    return table;
  }

  std::vector<ProcessNamespace> FetchProcessNamespaces() override { return source_.namespaces; }

 private:
  FakeEndpointSource& source_;
};

}  // namespace

std::unique_ptr<EndpointFetch> FakeEndpointSource::Begin(OwnerScope scope) {
  scopes.push_back(scope);
  return std::make_unique<FakeFetch>(*this);
}

uint32_t PortField(uint16_t port) {
  // On a little-endian machine port 80 (0x0050) becomes 0x5000, which is 20480.
  return htons(port);
}

uint32_t Address(const char* dottedQuad) {
  in_addr address{};
  inet_pton(AF_INET, dottedQuad, &address);
  return address.s_addr;
}

Ipv6Address Address6(const char* text) {
  const std::string full = text;
  const std::size_t percent = full.find('%');
  Ipv6Address address;
  in6_addr raw{};
  // Without a percent sign the position is npos, so substr takes the whole text.
  inet_pton(AF_INET6, full.substr(0, percent).c_str(), &raw);
  std::memcpy(address.bytes.data(), &raw, sizeof raw);
  if (percent != std::string::npos) {
    const std::string scope = full.substr(percent + 1);
    address.scopeId = if_nametoindex(scope.c_str());
    // Index 0 means no interface has that name, so the scope is then read as a decimal number:
    // "fe80::1%7" gives 7 unless an interface is called "7".
    if (address.scopeId == 0) {
      address.scopeId = static_cast<uint32_t>(std::strtoul(scope.c_str(), nullptr, 10));
    }
  }
  return address;
}

namespace {

bool IsIpv6Text(const char* text) {
  return std::strchr(text, ':') != nullptr;
}

}  // namespace

TcpRow Tcp(uint32_t state, const char* local, uint16_t localPort, const char* remote,
           uint16_t remotePort, uint32_t pid) {
  TcpRow row{.state = state,
             .localPort = PortField(localPort),
             .remotePort = PortField(remotePort),
             .owningPid = pid};
  // The local address alone picks the family, and the remote text is parsed the same way, so both
  // must match.
  if (IsIpv6Text(local)) {
    row.family = IpFamily::kIpv6;
    row.localAddr6 = Address6(local);
    row.remoteAddr6 = Address6(remote);
  } else {
    row.localAddr = Address(local);
    row.remoteAddr = Address(remote);
  }
  return row;
}

UdpRow Udp(const char* local, uint16_t localPort, uint32_t pid) {
  UdpRow row;
  row.localPort = PortField(localPort);
  row.owningPid = pid;
  if (IsIpv6Text(local)) {
    row.family = IpFamily::kIpv6;
    row.localAddr6 = Address6(local);
  } else {
    row.localAddr = Address(local);
  }
  return row;
}

}  // namespace kalvoran::testing
