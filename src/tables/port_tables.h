#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kalvoran {

// TCP states in the numbering every list and report of the program uses (1..12). The platform
// layer maps the kernel's own numbering onto these.
enum TcpState : uint32_t {
  kTcpClosed = 1,
  kTcpListen = 2,
  kTcpSynSent = 3,
  kTcpSynRcvd = 4,
  kTcpEstablished = 5,
  kTcpFinWait1 = 6,
  kTcpFinWait2 = 7,
  kTcpCloseWait = 8,
  kTcpClosing = 9,
  kTcpLastAck = 10,
  kTcpTimeWait = 11,
  kTcpDeleteTcb = 12,
};

enum class IpFamily : uint8_t { kIpv4, kIpv6 };

// An IPv6 address in network byte order, with the interface a link-local address belongs to
// (0 when the kernel named none).
struct Ipv6Address {
  std::array<uint8_t, 16> bytes{};
  uint32_t scopeId = 0;
  friend auto operator<=>(const Ipv6Address&, const Ipv6Address&) = default;
};

// What one TCP connection has carried so far, by the kernel's own count: bytes the peer
// acknowledged (on the side that connected, its SYN counts as one) and bytes received.
struct SocketTraffic {
  uint64_t bytesSent = 0;
  uint64_t bytesReceived = 0;
  friend bool operator==(const SocketTraffic&, const SocketTraffic&) = default;
};

// One socket, from the kernel's listing to the window, the helper's wire and the reports: every
// source reads into this one struct, and each fact is written and read by its line in
// kSocketRowFields (socket_row_fields.h).
//
// Addresses and ports are kept as the kernel hands them over: network byte order, the port in
// the low 16 bits of its field. Only the text helpers below turn them into numbers. An IPv4 row
// uses the 32-bit address fields and leaves the IPv6 ones empty, an IPv6 row the other way round.
struct SocketRow {
  uint32_t state = 0;  // TCP only: already in the program's numbering (1..12)
  uint32_t localAddr = 0;
  uint32_t localPort = 0;
  uint32_t remoteAddr = 0;
  uint32_t remotePort = 0;
  // The process holding the socket; 0 until its holders are known, and for the kernel's own.
  uint32_t owningPid = 0;
  uint64_t inode = 0;  // 0 where the kernel names none (TIME_WAIT) or the source gives none
  IpFamily family = IpFamily::kIpv4;
  Ipv6Address localAddr6{};
  Ipv6Address remoteAddr6{};
  // Absent where the kernel keeps no count (time-wait leftovers, tables read from files).
  std::optional<SocketTraffic> traffic = std::nullopt;
  // Which socket the row was listed from, so that an act on it reaches that socket and no other
  // with the same ends: the kernel's cookie, never given to another socket while the machine
  // runs (0 where the source names none), and the inode of the network namespace the socket
  // lives in (0 for the one this program runs in).
  uint64_t cookie = 0;
  uint64_t netns = 0;
  // For an IPv6 socket, whether it takes IPv6 alone (IPV6_V6ONLY) or IPv4 as well; absent where
  // the kernel did not say (connections, the /proc tables).
  std::optional<bool> ipv6Only = std::nullopt;
  friend bool operator==(const SocketRow&, const SocketRow&) = default;
};

// A row of the TCP table is a socket row as listed.
using TcpRow = SocketRow;

// A row of the UDP table: its own type, since lists and reports show it otherwise, but the same
// facts, of which it keeps those kSocketRowFields sends to UDP rows (UdpRowOf); the others stay
// empty.
struct UdpRow : SocketRow {
  friend bool operator==(const UdpRow&, const UdpRow&) = default;
};

// An end's address as the kernel gave it, without its text: what tells one peer from another.
struct IpAddress {
  IpFamily family = IpFamily::kIpv4;
  uint32_t ipv4 = 0;  // network byte order
  Ipv6Address ipv6{};
  friend auto operator<=>(const IpAddress&, const IpAddress&) = default;
};
// The address with its interface only where the address means something on one interface alone,
// as its text shows it: the kernel names the bound interface of any socket.
Ipv6Address WithMeaningfulScope(Ipv6Address address);
IpAddress RemoteAddressOf(const SocketRow& row);

// The two ways a table fetch can fail; callers react to each differently.
enum class FetchFailure { kAllocation, kRetrieval };

template <typename Row>
struct TableFetch {
  std::vector<Row> rows;
  std::optional<FetchFailure> failure;
  bool Ok() const { return !failure.has_value(); }
};

using TcpTable = TableFetch<TcpRow>;
using UdpTable = TableFetch<UdpRow>;

// Owner of a socket whose holder could not be seen (another user's process while we lack the
// right to look): it matches no process, so the socket is never credited to the wrong one.
inline constexpr uint32_t kUnknownOwner = 0xFFFFFFFFu;

uint16_t PortNumber(uint32_t portField);
std::string PortText(uint32_t portField);
std::string AddressText(uint32_t networkOrderAddress);
// The shortest standard text ("fe80::1"), with "%" and the interface name (or its number when
// the interface is gone) for a link-local address that carries one.
std::string Ipv6AddressText(const Ipv6Address& address);
std::string LocalAddressText(const SocketRow& row);
std::string RemoteAddressText(const SocketRow& row);

// ::ffff:a.b.c.d, an IPv4 peer of an IPv6 socket; the platform turns such sockets into IPv4 rows.
bool IsIpv4Mapped(const std::array<uint8_t, 16>& bytes);
// The last four bytes as a network-order IPv4 address.
uint32_t MappedIpv4(const std::array<uint8_t, 16>& bytes);
// fe80::/10 and interface- or link-scoped multicast: addresses that mean something only on
// one interface.
bool HasInterfaceScope(const std::array<uint8_t, 16>& bytes);
bool IsUnspecified(const std::array<uint8_t, 16>& bytes);
bool IsIpv6Loopback(const std::array<uint8_t, 16>& bytes);
inline bool IsListening(const SocketRow& row) {
  return row.state == kTcpListen;
}
// An IPv6 socket bound to every address that the kernel said takes IPv4 as well: reachable over
// IPv4 on its port although its row is an IPv6 one.
template <typename Row>
bool TakesIpv4Too(const Row& row) {
  return row.family == IpFamily::kIpv6 && row.ipv6Only == false &&
         IsUnspecified(row.localAddr6.bytes);
}
const char* TcpStateName(uint32_t state);

// The order the tables are handed out in: IPv4 rows before IPv6 rows, then local address, local
// port, remote address, remote port and owner, each compared as a host-order number.
bool TcpRowLess(const TcpRow& a, const TcpRow& b);
bool UdpRowLess(const UdpRow& a, const UdpRow& b);
// Puts a whole table in TcpRowLess order (rows equal in every compared field in any order),
// faster than sorting with it: a busy machine lists tens of thousands of rows at every refresh.
void SortTcpRows(std::vector<TcpRow>& rows);

}  // namespace kalvoran
