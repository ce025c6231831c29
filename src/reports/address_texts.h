#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tables/port_tables.h"

namespace kalvoran {

// The address texts of a report's sockets, as LocalAddressText and RemoteAddressText give them,
// without a new text per socket: an IPv4 address is spelt in a buffer reused from call to call,
// and an IPv6 address (whose interface name takes a system call) is spelt once per report. A
// machine lists thousands of sockets over a handful of addresses.
class AddressTexts {
 public:
  // Each text stays valid until the next call.
  std::string_view Local(const TcpRow& row) {
    return Of(row.family, row.localAddr, row.localAddr6);
  }
  std::string_view Remote(const TcpRow& row) {
    return Of(row.family, row.remoteAddr, row.remoteAddr6);
  }
  std::string_view Local(const UdpRow& row) {
    return Of(row.family, row.localAddr, row.localAddr6);
  }

 private:
  struct Ipv6Hash {
    std::size_t operator()(const Ipv6Address& address) const;
  };

  std::string_view Of(IpFamily family, uint32_t ipv4, const Ipv6Address& ipv6);

  std::array<char, 16> ipv4_{};  // "255.255.255.255"
  std::unordered_map<Ipv6Address, std::string, Ipv6Hash> ipv6_;
};

}  // namespace kalvoran
