#pragma once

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

// Addresses and ports are kept as the kernel hands them over: network byte order, the port in
// the low 16 bits of its field. Only the text helpers below turn them into numbers.
struct TcpRow {
  uint32_t state = 0;
  uint32_t localAddr = 0;
  uint32_t localPort = 0;
  uint32_t remoteAddr = 0;
  uint32_t remotePort = 0;
  uint32_t owningPid = 0;
  uint64_t inode = 0;  // 0 where the kernel names none (TIME_WAIT) or the source gives none
  friend bool operator==(const TcpRow&, const TcpRow&) = default;
};

struct UdpRow {
  uint32_t localAddr = 0;
  uint32_t localPort = 0;
  uint32_t owningPid = 0;
  uint64_t inode = 0;
  friend bool operator==(const UdpRow&, const UdpRow&) = default;
};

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
inline bool IsListening(const TcpRow& row) {
  return row.state == kTcpListen;
}
const char* TcpStateName(uint32_t state);

// The order the tables are handed out in: local address, local port, remote address, remote
// port, then owner, each compared as a host-order number.
bool TcpRowLess(const TcpRow& a, const TcpRow& b);
bool UdpRowLess(const UdpRow& a, const UdpRow& b);

}  // namespace kalvoran
