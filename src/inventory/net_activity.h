#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostnames/local_host.h"
#include "inventory/detail_columns.h"
#include "seams/endpoint_source.h"
#include "tables/text_table.h"

namespace kalvoran {

inline constexpr const char* kNoMemoryMessage = "Failed to allocated required memory.";
inline constexpr const char* kTcpRetrievalMessage =
    "Failed to retrieve the TCP connection information";
inline constexpr const char* kUdpRetrievalMessage = "Failed to retrieve the information about UDP";

// Row colours of the detail lists: black text on white.
inline constexpr uint32_t kDetailTextColor = 0x000000;
inline constexpr uint32_t kDetailBackColor = 0xFFFFFF;

// Width of the "Remote Host Name" column: narrower once a scroll bar is likely.
int RemoteHostNameColumnWidth(std::size_t connectionRows);

// Width of the "Local Host" and "Remote Host IP" columns: their usual 120 pixels, or as wide as
// the widest IPv6 address the column shows (`textWidth` measures a text in the list's font, in
// pixels, without the cell's margins).
inline constexpr int kAddressColumnWidth = 120;
int AddressColumnWidth(const ConnectionTable& connections, int column,
                       const std::function<int(const std::string&)>& textWidth);

// A remote address to look up: as the connection rows hold it, and as the resolver takes it.
struct HostLookup {
  IpAddress address;
  std::string text;
  friend bool operator==(const HostLookup&, const HostLookup&) = default;
};

// The two detail lists of one process, as one fill produces them.
struct NetActivity {
  PortTable ports = MakePortRowTable();
  ConnectionTable connections = MakeConnectionRowTable();
  uint32_t tcpCount = 0;         // ports-list rows of TCP and TCPv6
  uint32_t udpCount = 0;         // ports-list rows of UDP and UDPv6
  uint32_t connectionCount = 0;  // connection rows
  // Remote addresses to look up, each once, in order of first appearance.
  std::vector<HostLookup> lookupAddresses;
  // Failure messages to show the user, in order.
  std::vector<std::string> messages;
  // False when the fill stopped before it began (no memory for the TCP table): the lists stay
  // empty and neither the counts nor the column width are to be applied.
  bool completed = true;
  int remoteHostNameWidth = 170;
};

// What a fill produces: both lists with their counts, or the counts alone, for a report that
// shows no detail lists but writes the counts of the selected rows.
enum class DetailLists { kRows, kCountsOnly };

// Fills the ports and connections lists of one process from the fetch's tables.
NetActivity RefreshNetActivity(EndpointFetch& fetch, uint32_t pid, const LocalHostIdentity& local,
                               DetailLists lists = DetailLists::kRows);

// Writes the fill's three counts into a process row ("TCP Count", "UDP Count", "Connections").
void ApplyNetActivityCounts(const NetActivity& activity, ProcessFacts& process);
void ApplyNetActivityCounts(const NetActivity& activity, ProcessRow& process);

// Writes a looked-up name beside every connection row whose peer has the address; returns how
// many rows it wrote.
int ApplyRemoteHostName(ConnectionTable& connections, const IpAddress& address,
                        const std::string& name);

}  // namespace kalvoran
