#include "support/fake_endpoint_source.h"

#include <arpa/inet.h>

namespace kalvoran::testing {
namespace {

class FakeFetch final : public EndpointFetch {
 public:
  explicit FakeFetch(FakeEndpointSource& source) : source_(source) {}

  TcpTable FetchTcpTable() override {
    ++source_.tcpFetches;
    TcpTable table;
    table.failure = source_.tcpFailure;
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

 private:
  FakeEndpointSource& source_;
};

}  // namespace

std::unique_ptr<EndpointFetch> FakeEndpointSource::Begin(OwnerScope scope) {
  scopes.push_back(scope);
  return std::make_unique<FakeFetch>(*this);
}

uint32_t PortField(uint16_t port) {
  return htons(port);
}

uint32_t Address(const char* dottedQuad) {
  in_addr address{};
  inet_pton(AF_INET, dottedQuad, &address);
  return address.s_addr;
}

TcpRow Tcp(uint32_t state, const char* local, uint16_t localPort, const char* remote,
           uint16_t remotePort, uint32_t pid) {
  return TcpRow{
      state, Address(local), PortField(localPort), Address(remote), PortField(remotePort), pid, 0};
}

UdpRow Udp(const char* local, uint16_t localPort, uint32_t pid) {
  return UdpRow{Address(local), PortField(localPort), pid, 0};
}

}  // namespace kalvoran::testing
