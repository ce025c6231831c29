/*
 * Turns the kernel's network-order addresses and ports into numbers and text, and puts socket rows
 * in order. Ports go through PortNumber and IPv4 addresses through ntohl before they are compared,
 * since the raw fields would sort by byte layout on a little-endian machine. HasInterfaceScope
 * decides both for the address text and for the peer key whether an interface counts, which keeps
 * the two in agreement.
 */
#include "tables/port_tables.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>

namespace kalvoran {

uint16_t PortNumber(uint32_t portField) {
  // The mask drops the upper half of the field. On a little-endian machine 0x5000 lies in memory
  // as 00 50 and gives port 80.
  return ntohs(static_cast<uint16_t>(portField & 0xFFFFu));
}

std::string PortText(uint32_t portField) {
  return std::to_string(PortNumber(portField));
}

std::string AddressText(uint32_t networkOrderAddress) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr address{};
  address.s_addr = networkOrderAddress;
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

bool IsIpv4Mapped(const std::array<uint8_t, 16>& bytes) {
  constexpr std::array<uint8_t, 12> kPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::equal(kPrefix.begin(), kPrefix.end(), bytes.begin());
}

uint32_t MappedIpv4(const std::array<uint8_t, 16>& bytes) {
  uint32_t address = 0;
  // Copied byte for byte, so the result stays in network order, as AddressText expects.
  std::memcpy(&address, bytes.data() + 12, sizeof address);
  return address;
}

bool IsUnspecified(const std::array<uint8_t, 16>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

bool IsIpv6Loopback(const std::array<uint8_t, 16>& bytes) {
  return std::all_of(bytes.begin(), bytes.end() - 1, [](uint8_t b) { return b == 0; }) &&
         bytes[15] == 1;
}

bool HasInterfaceScope(const std::array<uint8_t, 16>& bytes) {
  // The mask keeps the top two bits of the second byte, so fe80 through febf match and fec0 does
  // not.
  const bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
  // The low four bits of the second byte are the multicast scope: ff02::1 matches, ff05::1 does
  // not.
  const bool scopedMulticast =
      bytes[0] == 0xFF && ((bytes[1] & 0x0F) == 1 || (bytes[1] & 0x0F) == 2);
  return linkLocal || scopedMulticast;
}

std::string Ipv6AddressText(const Ipv6Address& address) {
  char text[INET6_ADDRSTRLEN] = {};
  in6_addr raw{};
  std::memcpy(&raw, address.bytes.data(), sizeof raw);
  inet_ntop(AF_INET6, &raw, text, sizeof text);
  std::string result = text;
  // A scope on an address such as 2001:db8::1 is left out of the text.
  if (address.scopeId != 0 && HasInterfaceScope(address.bytes)) {
    char name[IF_NAMESIZE] = {};
    result += '%';
    result += if_indextoname(address.scopeId, name) != nullptr ? std::string(name)
                                                               : std::to_string(address.scopeId);
  }
  return result;
}

std::string LocalAddressText(const SocketRow& row) {
  return row.family == IpFamily::kIpv6 ? Ipv6AddressText(row.localAddr6)
                                       : AddressText(row.localAddr);
}

std::string RemoteAddressText(const SocketRow& row) {
  return row.family == IpFamily::kIpv6 ? Ipv6AddressText(row.remoteAddr6)
                                       : AddressText(row.remoteAddr);
}

// The defaulted comparison of Ipv6Address includes scopeId, so without this one global peer seen
// through two interfaces would count as two.
Ipv6Address WithMeaningfulScope(Ipv6Address address) {
  if (!HasInterfaceScope(address.bytes)) {
    address.scopeId = 0;
  }
  return address;
}

IpAddress RemoteAddressOf(const SocketRow& row) {
  if (row.family == IpFamily::kIpv6) {
    return IpAddress{IpFamily::kIpv6, 0, WithMeaningfulScope(row.remoteAddr6)};
  }
  // The IPv6 part stays at its defaults because comparing two IpAddress values looks at every
  // member.
  return IpAddress{IpFamily::kIpv4, row.remoteAddr, {}};
}

const char* TcpStateName(uint32_t state) {
  switch (state) {
    case kTcpClosed:
      return "Closed";
    case kTcpSynSent:
      return "SYN Sent";
    case kTcpSynRcvd:
      return "SYN Rcvd";
    case kTcpEstablished:
      return "Established";
    case kTcpFinWait1:
    case kTcpFinWait2:
      return "FIN Waiting";
    case kTcpCloseWait:
      return "Close Wait";
    case kTcpClosing:
      return "Closing";
    case kTcpLastAck:
      return "Last ACK";
    default:
      return "Unknown";
  }
}

// Bytes in network order compare as the 128-bit numbers they spell.
bool TcpRowLess(const TcpRow& a, const TcpRow& b) {
  if (a.family != b.family) {
    return a.family < b.family;
  }
  if (a.family == IpFamily::kIpv4) {
    return std::make_tuple(ntohl(a.localAddr), PortNumber(a.localPort), ntohl(a.remoteAddr),
                           PortNumber(a.remotePort), a.owningPid) <
           std::make_tuple(ntohl(b.localAddr), PortNumber(b.localPort), ntohl(b.remoteAddr),
                           PortNumber(b.remotePort), b.owningPid);
  }
  const auto key = [](const TcpRow& row) {
    // An Ipv6Address compares its bytes first and then scopeId, so the same address on two
    // interfaces is ordered by interface before the port is looked at.
    return std::make_tuple(row.localAddr6, PortNumber(row.localPort), row.remoteAddr6,
                           PortNumber(row.remotePort), row.owningPid);
  };
  return key(a) < key(b);
}

void SortTcpRows(std::vector<TcpRow>& rows) {
  // Partition may shuffle rows within each family, which is harmless as both parts are sorted
  // afterwards.
  const auto ipv6 = std::partition(rows.begin(), rows.end(),
                                   [](const TcpRow& row) { return row.family == IpFamily::kIpv4; });
  // An IPv4 row's compared fields fit in two numbers and its owner, which sort far faster than
  // the rows themselves; the rows then move once, into their places.
  struct Key {
    uint64_t local;
    uint64_t remote;
    uint32_t pid;
    // The row's position after the partition, used to fetch it once the keys are sorted.
    uint32_t index;
  };
  std::vector<Key> keys;
  keys.reserve(static_cast<std::size_t>(ipv6 - rows.begin()));
  for (auto row = rows.begin(); row != ipv6; ++row) {
    keys.push_back({uint64_t{ntohl(row->localAddr)} << 16 | PortNumber(row->localPort),
                    uint64_t{ntohl(row->remoteAddr)} << 16 | PortNumber(row->remotePort),
                    row->owningPid, static_cast<uint32_t>(row - rows.begin())});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return std::tie(a.local, a.remote, a.pid) < std::tie(b.local, b.remote, b.pid);
  });
  // Touches only the IPv6 part, so the positions stored in the keys still point at their IPv4
  // rows.
  std::sort(ipv6, rows.end(), [](const TcpRow& a, const TcpRow& b) { return TcpRowLess(a, b); });
  std::vector<TcpRow> sorted;
  sorted.reserve(rows.size());
  for (const Key& key : keys) {
    sorted.push_back(rows[key.index]);
  }
  // The IPv6 rows go in after all the IPv4 ones, matching the family order of TcpRowLess.
  sorted.insert(sorted.end(), std::make_move_iterator(ipv6), std::make_move_iterator(rows.end()));
  rows = std::move(sorted);
}

// Remote ends are not compared, so rows differing only there count as equivalent.
bool UdpRowLess(const UdpRow& a, const UdpRow& b) {
  if (a.family != b.family) {
    return a.family < b.family;
  }
  if (a.family == IpFamily::kIpv4) {
    return std::make_tuple(ntohl(a.localAddr), PortNumber(a.localPort), a.owningPid) <
           std::make_tuple(ntohl(b.localAddr), PortNumber(b.localPort), b.owningPid);
  }
  return std::make_tuple(a.localAddr6, PortNumber(a.localPort), a.owningPid) <
         std::make_tuple(b.localAddr6, PortNumber(b.localPort), b.owningPid);
}

}  // namespace kalvoran
